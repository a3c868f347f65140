// The web view watch's host in tests: a plain host whose answers are fields a test sets (all false
// at first) and which writes each call it takes to `calls` ("visible", "recheck", "stepBack",
// "keep", "clearStop", "resetInput", "tooltips", "open <address>"). The shared host is installed
// fresh before each test.
#pragma once

#include <string>
#include <vector>

#include "app/web_view_watch.h"
#include "platform/text/convert.h"

namespace vektest {

class WebViewWatchTestHost final : public app::WebViewWatchHost {
public:
  bool bridgeStarted = false;
  bool showPending = false;
  bool showWebView = false;
  bool canStillShowPage = false;
  bool recheckFocusQuad = false;
  std::vector<std::string> calls;

  bool BridgeStarted() override { return bridgeStarted; }
  void NotifyVisible() override { calls.push_back("visible"); }
  bool ShowPending() override { return showPending; }
  bool ShowWebView() override { return showWebView; }
  bool CanStillShowPage() override { return canStillShowPage; }
  bool RecheckFocusQuad() override {
    calls.push_back("recheck");
    return recheckFocusQuad;
  }
  void StepBackFromWall() override { calls.push_back("stepBack"); }
  void KeepPosition() override { calls.push_back("keep"); }
  void ClearStopFlag() override { calls.push_back("clearStop"); }
  void ResetInput() override { calls.push_back("resetInput"); }
  void RefreshPartyTooltips() override { calls.push_back("tooltips"); }
  void OpenInWebView(const CString& address) override { calls.push_back("open " + plat::WideToUtf8(address.str())); }

  void Reset() { *this = WebViewWatchTestHost(); }
};

inline WebViewWatchTestHost& TestWebViewWatchHost() {
  static WebViewWatchTestHost host;
  return host;
}

}  // namespace vektest
