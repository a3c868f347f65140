// vekc: the page-renderer host. "/RegServer" or "-UnregServer" (either prefix, any case) writes or
// removes its registration and ends with that HRESULT; anything else serves CacheVekApp, one
// application object per process, until the shut-down monitor or the last window posts WM_QUIT.
//
// VEKC_ENGINE names the engine program (default /usr/bin/firefox-esr); VEKC_TRACE turns the trace
// lines on (standard error).
#include <cstdlib>
#include <thread>

#include "platform/com/com.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "renderer_host/app.h"
#include "renderer_host/interface/interfaces.h"
#include "renderer_host/registration.h"

namespace {

constexpr DWORD kShutdownDelayMs = 5000;
constexpr auto kEndPause = std::chrono::milliseconds(1000);

}  // namespace

int main(int argc, char** argv) {
  // The engine and whatever it starts see that they run under the host.
  ::setenv("CVekAPP", "1", 1);

  const std::wstring module = plat::ModulePath();
  switch (vekc::ParseCommandLine(argc, argv)) {
    case vekc::CommandLineAction::Register:
      return static_cast<int>(vekc::RegisterServer(module));
    case vekc::CommandLineAction::Unregister:
      return static_cast<int>(vekc::UnregisterServer(module));
    case vekc::CommandLineAction::Serve:
      break;
  }

  vekc::HostConfig config;
  config.programPath = plat::WideToUtf8(module);
  if (const char* engine = std::getenv("VEKC_ENGINE"); engine && *engine) config.engineProgram = engine;
  vekc::SetHostConfig(std::move(config));
  vekc::RegisterInterfaces();

  plat::MessageLoop loop;
  if (FAILED(CoInitialize(nullptr))) return -1;
  auto* factory = new vekc::CacheVekAppFactory;
  DWORD cookie = 0;
  const HRESULT registered =
      CoRegisterClassObject(CLSID_CacheVekApp, factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie);
  factory->Release();
  if (FAILED(registered)) {
    CoUninitialize();
    return static_cast<int>(registered);
  }
  int code = 0;
  {
    plat::com::ShutdownMonitor monitor(loop.ThreadId(), kShutdownDelayMs);
    code = loop.Run();
  }
  CoRevokeClassObject(cookie);
  vekc::DestroyHostRuntime();
  std::this_thread::sleep_for(kEndPause);
  CoUninitialize();
  return code;
}
