#include "remote_control/component.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/com/com.h"
#include "platform/com/registration.h"
#include "platform/thread/message_loop.h"
#include "remote_control/identifiers.h"
#include "remote_control/lumo_remote_control.h"
#include "remote_control/module.h"
#include "remote_control/web_view_driver.h"

namespace lumo {

namespace {

struct Component {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  plat::MessageLoop* loop = nullptr;  // while the thread runs its loop
  std::unique_ptr<CLumoRemoteControl> instance;
  bool ready = false;
};

Component& TheComponent() {
  static Component* component = new Component;  // used by threads up to the process's end
  return *component;
}

// Loads the view's own first page to its end. Once the driver is published the main program may
// load a page at once; a start navigation still under way would then cut that load off. A start
// page that fails leaves the view usable, so it only reports.
void OpenStartPage(CWebViewDriver& driver, const std::string& address) {
  if (address.empty()) return;
  std::optional<WebContext> context;
  std::string why;
  if (driver.FirstContext(context, why) && context && driver.Navigate(context->id, address, true, why)) return;
  std::fprintf(stderr, "lumoRemoteControl: the start page %s did not load: %s\n", address.c_str(),
               context ? why.c_str() : "no page to load it in");
}

}  // namespace

HRESULT StartComponent(IWebViewHost* host) {
  if (!host) return E_POINTER;
  Component& c = TheComponent();
  {
    std::scoped_lock lock(c.mutex);
    if (c.thread.joinable()) return E_UNEXPECTED;
  }
  std::string why;
  CWebViewDriver driver(*host);
  if (!driver.AddScriptObject(why)) {
    std::fprintf(stderr, "lumoRemoteControl: the page script object cannot be installed: %s\n", why.c_str());
    return E_FAIL;
  }
  OpenStartPage(driver, host->StartAddress());
  SetHost(host);
  std::unique_lock lock(c.mutex);
  c.ready = false;
  c.thread = std::thread([&c] {
    plat::MessageLoop loop;
    auto instance = std::make_unique<CLumoRemoteControl>(true);
    {
      std::scoped_lock inner(c.mutex);
      c.loop = &loop;
      c.instance = std::move(instance);
      c.ready = true;
    }
    c.changed.notify_all();
    loop.Run();
    std::unique_ptr<CLumoRemoteControl> ending;
    {
      std::scoped_lock inner(c.mutex);
      c.loop = nullptr;
      ending = std::move(c.instance);
    }
    ending.reset();  // on this thread: its apartment, its sink calls
  });
  c.changed.wait(lock, [&c] { return c.ready; });
  return S_OK;
}

void OnSessionEvent(const std::string& method, const std::string& params) {
  if (method != kScriptMessageEvent) return;
  const nlohmann::json body = nlohmann::json::parse(params, nullptr, false);
  if (body.is_discarded()) return;
  const std::optional<std::string> call = ScriptCallOf(body);
  if (!call) return;
  Component& c = TheComponent();
  std::scoped_lock lock(c.mutex);
  if (!c.loop) return;
  const bool toApplication = *call == kSwitchToApplication;
  c.loop->PostTask([&c, toApplication] {
    CLumoRemoteControl* instance = nullptr;
    {
      std::scoped_lock inner(c.mutex);
      instance = c.instance.get();
    }
    if (!instance) return;
    if (toApplication)
      (void)instance->switchToApplication();
    else
      (void)instance->switchToApplicationMapView();
  });
}

void StopComponent() {
  Component& c = TheComponent();
  {
    std::scoped_lock lock(c.mutex);
    if (!c.thread.joinable()) return;
    if (c.loop) c.loop->Quit(0);
  }
  c.thread.join();
  SetHost(nullptr);
}

HRESULT RegisterServer() { return plat::com::RegisterAppIdKeys(APPID_LumoRemoteControl, kProjectName, kAppIdExeName); }

HRESULT UnregisterServer() { return plat::com::UnregisterAppIdKeys(APPID_LumoRemoteControl, kAppIdExeName); }

HRESULT CanUnloadNow() { return plat::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

}  // namespace lumo
