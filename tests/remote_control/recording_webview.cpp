// recording_webview <library> <record file>: a web view without a browser for the component's tests.
// Loads the library by absolute path, starts it with a session that appends every command to the
// record file as one JSON line and answers as a browser with one visible page would, and then
// follows its standard input: "page <method>" is a call of the page global, "quit" (or the end of
// input) ends the component and the program. Prints "ready" once started.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/base/sanitizers.h"
#include "remote_control/webview_host.h"
#include "remote_control/web_view_driver.h"

namespace {

using nlohmann::json;

class RecordingSession final : public lumo::IWebViewHost {
public:
  explicit RecordingSession(std::string record) : m_record(std::move(record)) {}

  lumo::Outcome Command(const std::string& method, const json& params, json& result, std::string&,
                        int) override {
    {
      std::scoped_lock lock(m_mutex);
      std::ofstream out(m_record, std::ios::app);
      out << json{{"method", method}, {"params", params}}.dump() << "\n";
    }
    if (method == "browsingContext.getTree" && params.contains("moz:scope")) {
      result = {{"contexts", json::array({{{"context", "window-1"}, {"url", "chrome://browser"}}})}};
    } else if (method == "script.callFunction") {
      result = {{"type", "success"}, {"result", {{"type", "boolean"}, {"value", true}}}};
    } else if (method == "browsingContext.getTree") {
      result = {{"contexts", json::array({{{"context", "ctx-1"}, {"url", "http://127.0.0.1/first"},
                                           {"children", json::array()}}})}};
    } else if (method == "script.evaluate") {
      result = {{"type", "success"}, {"result", {{"type", "string"}, {"value", "visible"}}}};
    } else {
      result = json::object();
    }
    return lumo::Outcome::Answered;
  }
  pid_t BrowserProcessId() const override { return -1; }
  std::string StartAddress() const override { return {}; }

private:
  std::mutex m_mutex;
  std::string m_record;
};

}  // namespace

#if defined(VEK_ADDRESS_SANITIZER)
// The libraries' own memory kept for the process once the screen was opened for a box: fontconfig's
// caches, SDL's and its D-Bus connection's (a test program's main gives the first two for every test).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libSDL2\n";
}
#endif

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 1;
  }
  auto startup = reinterpret_cast<lumo::StartupEntry>(::dlsym(library, lumo::kStartupEntry));
  auto onEvent = reinterpret_cast<lumo::EventEntry>(::dlsym(library, lumo::kEventEntry));
  auto shutdown = reinterpret_cast<lumo::ShutdownEntry>(::dlsym(library, lumo::kShutdownEntry));
  if (!startup || !onEvent || !shutdown) return 1;
  RecordingSession session(argv[2]);
  if (startup(&session) != 0) return 1;
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    if (line.rfind("page ", 0) == 0) {
      const json params = {{"channel", lumo::kScriptChannel},
                           {"data", {{"type", "string"}, {"value", line.substr(5)}}},
                           {"source", {{"realm", "r-1"}, {"context", "ctx-1"}}}};
      onEvent(lumo::kScriptMessageEvent, params.dump().c_str());
    }
  }
  shutdown();
  std::cout << "ended" << std::endl;
  return 0;
}
