/*
 * Formats an error message with its codes, shows it in a blocking box and then counts it for the
 * statistics. Both public functions go through one routine that either posts the work to the
 * user-interface thread or does it on the spot. The texts and that thread's id come from hooks
 * that start-up installs under a lock.
 */
#include "city/error_box.h"

#include <memory>
#include <mutex>

#include "core/hook_points.h"
#include "core/settings.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/answerer.h"

namespace {

std::mutex g_hooksLock;
ErrorBoxHooks g_hooks;

// Hands out a copy, so the text loader is called without the lock held.
ErrorBoxHooks Hooks() {
  std::scoped_lock guard(g_hooksLock);
  return g_hooks;
}

const CHookPointDeclaration g_textsHookPoint("city: texts of the error box",
                                             [] { return Hooks().loadStringByIndex != nullptr; });
const CHookPointDeclaration g_threadHookPoint("city: user-interface thread of the error box",
                                              [] { return Hooks().userInterfaceThread != 0; });

void DispatchModalEvent(std::int32_t id) {
  auto event = std::make_unique<Vekra::CHLEvent>(id);
  Vekra::CHLEventsMgr::GetInstance()->DispatchEvent(event.get());
}

void RunErrorBox(int textIndex, int major, int minor, const CString* detail) {
  CString text;
  // A failed load may leave something in `text`, so it is emptied; the codes are shown regardless.
  if (const auto load = Hooks().loadStringByIndex; !load || !load(textIndex, text)) text.Empty();
  CString message;
  if (detail)
    message.Format(L"%s ( %d.%d )\n%s", text.GetString(), major, minor, detail->GetString());
  else
    message.Format(L"%s ( %d.%d )", text.GetString(), major, minor);

  // MessageBoxW returns only once the user has answered, so the two events enclose the whole time
  // the box is open.
  DispatchModalEvent(Vekra::HLE_Int_InModalDialogOn);
  (void)MessageBoxW(nullptr, message, L"Vek Error", MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
  DispatchModalEvent(Vekra::HLE_Int_InModalDialogOff);
  // The statistics number their errors from text index 46: text 53 is reported as 7.
  if (CVekSettings::GetInstance()->GetValue(VS_SessionPrivate) != 1.0f)
    CStatsManager::GetInstance()->AddErrorReport(textIndex - 46, major, minor);
}

void ShowOnUserInterfaceThread(int textIndex, int major, int minor, const CString* detail) {
  const DWORD thread = Hooks().userInterfaceThread;
  if (thread != 0 && thread != plat::GetCurrentThreadId()) {
    // The caller's string may be gone by the time the posted task runs, so the task shares
    // ownership of a copy; a null `detail` stays null.
    std::shared_ptr<CString> kept = detail ? std::make_shared<CString>(*detail) : nullptr;
    if (plat::PostTask(thread, [textIndex, major, minor, kept] { RunErrorBox(textIndex, major, minor, kept.get()); }))
      return;
    // A user-interface thread without its queue (start-up or exit): shown here rather than lost.
  }
  RunErrorBox(textIndex, major, minor, detail);
}

}  // namespace

void SetErrorBoxHooks(const ErrorBoxHooks& hooks) {
  std::scoped_lock guard(g_hooksLock);
  g_hooks = hooks;
}

void ShowErrorBox(int textIndex, int major, int minor) { ShowOnUserInterfaceThread(textIndex, major, minor, nullptr); }

void ShowXmlErrorBox(int textIndex, int major, int minor, const CString& detail) {
  ShowOnUserInterfaceThread(textIndex, major, minor, &detail);
}
