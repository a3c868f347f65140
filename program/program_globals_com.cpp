/*
 * Two plain forwards: each entry's RegisterForExit calls the static of that name in its singleton
 * class.
 */
#include "program/program_globals_com.h"

#include "controller/main_controller.h"
#include "webview/bitmap_source_proxy.h"

void MainControllerExitEntry::RegisterForExit() { CMainController::RegisterForExit(); }

void BitmapSourceProxyExitEntry::RegisterForExit() { BitmapSourceProxy::RegisterForExit(); }
