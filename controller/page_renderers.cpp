// The page renderers' start and the proxy choice that every network user of the program takes.
#include <cstdio>

#include "city/error_box.h"
#include "city/generator_manager.h"
#include "controller/comm_layer_host.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "core/directory_listing.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "net/file_downloader.h"
#include "net/login_mgr.h"
#include "net/request_layer.h"
#include "platform/text/format.h"
#include "platform/time/time.h"
#include "webview/bitmap_source_proxy.h"
#include "webview/thread_context.h"
#include "webview/vekc_client.h"

namespace {

constexpr int kRendererTextTooBusy = 298;
// The two minor codes tell the failed steps apart in the error box: this one for an empty cache
// folder or a failed StartRenderer, the next one for a failed init of the bitmap source proxy.
constexpr int kRendererMinorHost = 915;
constexpr int kRendererMinorProxy = 943;

// The resource manager, the two simple request managers, the user login and the file downloader.
void SetServiceProxies(const wchar_t* text, bool script) {
  if (ResMan* resMan = GetRequestResMan()) resMan->SetProxy(text, script);
  for (int which = 0; which < 2; ++which)
    if (CSimpleRequest* simple = GetSimpleRequest(which)) simple->SetProxy(text, script);
  CLoginMgr::GetInstance()->SetProxy(text, script);
  Vekra::CFileDownloader::GetInstance()->SetProxy(text, script);
}

void ApplyProgramProxy(const CProxyChoice& choice) {
  BitmapSourceProxy* bridge = BitmapSourceProxy::GetInstance();
  switch (choice.kind) {
    // No proxy is also passed on actively, with zero or empty values, so that it replaces a proxy
    // set earlier.
    case CProxyChoice::None:
      CVekcClient::GetInstance()->SetProxy(L"0.0.0.0", 0);
      (void)bridge->SetProxyFromAddress(0, 0, 0, 0, 0, false);
      SetServiceProxies(L"", false);
      break;
    case CProxyChoice::Manual: {
      const std::wstring address =
          plat::Format(L"%d.%d.%d.%d", choice.parts[0], choice.parts[1], choice.parts[2], choice.parts[3]);
      CVekcClient::GetInstance()->SetProxy(address.c_str(), choice.port);
      (void)bridge->SetProxyFromAddress(choice.parts[0], choice.parts[1], choice.parts[2], choice.parts[3], choice.port,
                                        true);
      SetServiceProxies(plat::Format(L"%s:%d", address.c_str(), choice.port).c_str(), false);
      break;
    }
    case CProxyChoice::Script:
      CVekcClient::GetInstance()->SetProxy(choice.script, 0);
      (void)bridge->SetProxy(choice.script.GetString(), 0, true);
      SetServiceProxies(choice.script, true);
      break;
  }
}

}  // namespace

void controller::CommLayerOwn::ApplyProxy(const CProxyChoice& choice) { ApplyProgramProxy(choice); }

// The script setting takes precedence over the manual address. If it is on but its text is empty,
// the default choice is returned and the manual address is not consulted; clearEmptyScript then
// also switches the script setting off in the settings.
CProxyChoice ReadProxyChoice(bool clearEmptyScript) {
  CVekSettings* settings = CVekSettings::GetInstance();
  CProxyChoice choice;
  if (settings->GetValue(VS_UseProxy) == 0.0f) return choice;
  if (settings->GetValue(VS_UseProxyConfigFileUrl) != 0.0f) {
    const CString script = settings->GetText(VS_ProxyConfigFileUrl);
    if (script.IsEmpty()) {
      if (clearEmptyScript) settings->SetValue(VS_UseProxyConfigFileUrl, 0);
      return choice;
    }
    choice.kind = CProxyChoice::Script;
    choice.script = script;
    return choice;
  }
  choice.kind = CProxyChoice::Manual;
  // Relies on the four address settings having consecutive identifiers, starting at
  // VS_ProxyAddress1.
  for (int i = 0; i < 4; ++i) choice.parts[i] = static_cast<int>(settings->GetValue(VS_ProxyAddress1 + i));
  choice.port = static_cast<int>(settings->GetValue(VS_ProxyPort));
  return choice;
}

void ApplyProxyToNetworkUsers(const CProxyChoice& choice) {
  controller::TheCommLayerHost().ApplyProxy(choice);
}

// Starts the renderers, then the bitmap source proxy, and only then applies the network proxy. On
// failure it shows the error box, asks the program to quit and returns false.
bool CMainController::DoStartPageRenderers() {
  int count = static_cast<int>(CVekSettings::GetInstance()->GetValue(VS_Xs));
  if (count == 0) count = 1;
  if (m_renderersStarted) return true;
  // Set before any work is done, so a repeated call does not launch the renderers a second time.
  m_renderersStarted = 1;
  PageRenderersStarted = true;

  CVekSettings* settings = CVekSettings::GetInstance();
  const CString cacheFolder = settings->GetText(VS_CachePath);
  Context<ThreadContext>* folders = Context<ThreadContext>::GetInstance();
  folders->rootPath = cacheFolder.GetString();
  folders->webviewPath = GetModuleFolder().GetString();

  int minor = kRendererMinorHost;
  bool started = false;
  if (!cacheFolder.IsEmpty()) {
    std::wstring profile = cacheFolder.GetString();
    // The folder name is appended directly, so a separator is needed unless the setting already
    // ends in either kind of slash.
    if (!profile.empty() && profile.back() != L'/' && profile.back() != L'\\') profile += L'/';
    profile += kPageEngineFolderName;
    if (CGeneratorManager::GetInstance()->StartRenderer(count, profile)) {
      // From here on a failure belongs to the next step, so the code changes before init runs.
      minor = kRendererMinorProxy;
      started = BitmapSourceProxy::GetInstance()->init(0, nullptr, settings->GetText(VS_MozillaPath), true);
    }
  }
  if (!started) {
    ShowErrorBox(kRendererTextTooBusy, 0, minor);
    PageRenderersStarted = false;
    if (g_interfaceCommunicationLayer) g_interfaceCommunicationLayer->DoQuitApplication();
    return false;
  }
  // Reached only after both starts succeeded. Passing true also tidies a script setting left on
  // without a script.
  ApplyProxyToNetworkUsers(ReadProxyChoice(true));
  // Blocks the calling thread for a full second before success is reported.
  plat::Sleep(1000);
  return true;
}
