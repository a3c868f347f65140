// The params of a script.message event come from page script in the web view: any text goes to the
// component's event entry, and whatever it names, only the two methods of the page global count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "remote_control/component.h"
#include "remote_control/web_view_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  lumo::OnSessionEvent("script.message", text);
  const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  if (body.is_discarded()) return 0;
  const auto call = lumo::ScriptCallOf(body);
  if (call && *call != "switchToApplication" && *call != "switchToApplicationMapView") std::abort();
  return 0;
}
