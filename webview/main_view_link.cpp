/*
 * Keeps one process-wide set of hooks, replaced and copied out whole under a mutex, so readers get
 * no mixture.
 */
#include "webview/main_view_link.h"

#include <mutex>

namespace {

std::mutex g_hooksLock;
WebViewMainViewHooks g_hooks;

}  // namespace

void SetWebViewMainViewHooks(const WebViewMainViewHooks& hooks) {
  std::lock_guard<std::mutex> hold(g_hooksLock);
  g_hooks = hooks;
}

WebViewMainViewHooks GetWebViewMainViewHooks() {
  std::lock_guard<std::mutex> hold(g_hooksLock);
  return g_hooks;
}
