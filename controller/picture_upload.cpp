/*
 * Sends the controller's screenshot to a web address and follows the upload through events.
 * DoPostScreenshot checks address and file, starts the request and queues a delayed timer event.
 * While that event is queued the upload counts as pending: the response and cancel handlers do
 * nothing without it, and remove it when they close the request. Failures are reported by posting
 * the failed event.
 */
#include "controller/picture_upload.h"

#include <arpa/inet.h>

#include <memory>
#include <string>

#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "events/hl_event.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"

namespace {

bool UploadQueued(std::int32_t id) { return Vekra::CHLEventsMgr::GetInstance()->QueuedCountOf(id) != 0; }

void UploadPost(std::int32_t id, std::int64_t delayMs) {
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::make_unique<Vekra::CHLEvent>(id), delayMs);
}

// Changes only A to Z, so the result does not depend on the locale and all positions stay the
// same.
std::wstring LowerAscii(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return text;
}

// Accepts numeric literals only and resolves no names, so "localhost" yields false. For IPv4 the
// whole block whose first byte is 127 counts; IPv6 must stand in brackets.
bool IsLoopbackLiteral(const std::wstring& host) {
  const std::string text = plat::WideToUtf8(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.substr(1, text.size() - 2).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

}  // namespace

PictureUploadLinks& GetPictureUploadLinks() {
  static PictureUploadLinks links;
  return links;
}

// Accepts https with any non-empty rest, but plain http only to the machine itself, so the picture
// does not cross a network unencrypted.
bool IsSafeUploadAddress(const CString& address) {
  const std::wstring text = LowerAscii(address.str());
  if (text.rfind(L"https://", 0) == 0) return text.size() > 8;
  if (text.rfind(L"http://", 0) != 0) return false;
  std::wstring authority = text.substr(7, text.find_first_of(L"/?#", 7) - 7);
  // With a user part, the cut at the last colon could keep the wrong piece: "user:word@host" would
  // be reduced to "user" and be judged as the host.
  if (authority.find(L'@') != std::wstring::npos) return false;
  // The port follows the last colon after an IPv6 literal's closing bracket.
  const std::size_t bracket = authority.rfind(L']');
  const std::size_t colon = authority.rfind(L':');
  // "[::1]:80" loses its port, while "[::1]" stays whole because its last colon lies inside the
  // brackets.
  if (colon != std::wstring::npos && (bracket == std::wstring::npos || colon > bracket)) authority.resize(colon);
  return IsLoopbackLiteral(authority);
}

LONG DoPostScreenshot(const CString& address, const CString& filePath, DWORD timeoutMs) {
  ResetDownloadProgress();
  LONG handle = -1;
  if (IsSafeUploadAddress(address)) {
    // The controller uploads only its own picture file in the cache folder.
    std::wstring extension = plat::ExtensionOf(filePath.str());
    // ScreenshotPath and SendScreenshotUpload take the extension without its leading dot.
    if (!extension.empty()) extension.erase(0, 1);
    const std::wstring expected =
        CMainController::ScreenshotPath(CVekSettings::GetInstance()->GetText(VS_CachePath).str(), extension);
    if (!expected.empty() && plat::MapPath(expected) == plat::MapPath(filePath.str()))
      handle = CMainController::GetInstance()->SendScreenshotUpload(address.str(), extension);
  }
  // A refused address or file leaves the handle at -1, so it is reported in the same way as a
  // request that could not be started.
  if (handle <= 0)
    UploadPost(Vekra::HLE_Int_PostScreenShot_Failed, 0);
  else
    UploadPost(Vekra::HLE_Int_PostScreenShot_ResponceTimer, static_cast<std::int64_t>(timeoutMs));
  return handle;
}

void DoPostScreenshotTimer() {
  // An answer already waiting in the queue takes precedence over the timeout, so no failure is
  // posted.
  if (UploadQueued(Vekra::HLE_Int_PostScreenShot_Responding)) return;
  UploadPost(Vekra::HLE_Int_PostScreenShot_Failed, 0);
}

void DoPostScreenshotResponce() {
  // Without a queued timer event the upload has timed out or been cancelled, and a late answer is
  // ignored.
  if (!UploadQueued(Vekra::HLE_Int_PostScreenShot_ResponceTimer)) return;
  CMainController* controller = CMainController::GetInstance();
  CString redirect;
  if (controller->GetUploadRedirect(&redirect)) {
    // The callback is optional; when none is set, the upload still finishes and only the page is
    // not opened.
    if (GetPictureUploadLinks().openInWebView) GetPictureUploadLinks().openInWebView(redirect);
    controller->CloseUploadRequest();
    (void)Vekra::CHLEventsMgr::GetInstance()->CancelEvents(Vekra::HLE_Int_PostScreenShot_ResponceTimer);
  } else {
    UploadPost(Vekra::HLE_Int_PostScreenShot_Failed, 0);
  }
}

void DoPostScreenshotCancel() {
  if (!UploadQueued(Vekra::HLE_Int_PostScreenShot_ResponceTimer)) return;
  CMainController::GetInstance()->CloseUploadRequest();
  (void)Vekra::CHLEventsMgr::GetInstance()->CancelEvents(Vekra::HLE_Int_PostScreenShot_ResponceTimer);
}
