/*
 * Posts the two upload commands as queued events and, when such an event is handled, saves the
 * view to a picture file and passes it with an account query to a registered upload callback.
 * Posting and capturing are separate steps, so the state tested at the command is tested again
 * before the picture is taken. The kind, 0 or 1, selects the server parameters, the way the
 * picture is taken and the type named in the query. The callbacks sit in one shared struct that
 * must be filled before an upload can start.
 */
#include "app/screenshot_upload.h"

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/main_view_utils.h"
#include "core/file_helpers.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "net/login_mgr.h"
#include "net/universe.h"
#include "platform/ui/answerer.h"

int UploadRequest = 0;
int UploadKind = 0;

namespace {

AppUploadServices g_uploadServices;

enum ImageUploadParam : std::uint32_t {
  kScreenshotQuality = 1,
  kScreenshotFormat = 2,
  kAvatarQuality = 3,
  kAvatarFormat = 4,
  kUploadTimeout = 5,
  kUploadUrl = 6
};
constexpr int kAvatarScreenOnlyText = 62645;

// Counts queued events by id, so a repeated command adds nothing while its first request still
// waits.
void PostRequestOnce(std::int32_t id, const wchar_t* trace) {
  if (Vekra::GetHLEventQueuedCount(id) != 0) return;
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::make_unique<Vekra::CHLEvent>(id), trace, __LINE__, 0);
}

}  // namespace

void SetAppUploadServices(AppUploadServices services) { g_uploadServices = std::move(services); }
const AppUploadServices& UploadServices() { return g_uploadServices; }

void DoPostScreenShot() {
  if (InCity) PostRequestOnce(Vekra::HLE_Int_PostScreenShot, L"CAppForm::DoPostScreenShot");
}

void DoPostAvatar() { PostRequestOnce(Vekra::HLE_Int_PostAvatarImage, L"CAppForm::DoPostAvatar"); }

void CAppForm::DoPostScreenShotNow(int kind) {
  // The user may have left the city since the event was queued, and DoPostAvatar posts without
  // testing this at all.
  if (!InCity) return;
  int cityId = 0;
  bool loading = false;
  GetLoadingState().GetPending(&cityId, nullptr, &loading);
  if (loading) return;
  Vekra::CImageUploadUniParams& params = CUniverse::GetInstance()->GetImageUploadParams();
  const CString address = params.GetStringParam(kUploadUrl);
  const int timeoutSeconds = params.GetIntParam(kUploadTimeout);
  // Reduced to png, bmp or jpg here, so the file's ending is one that SaveScreenshot can match to
  // an encoder.
  const CString format = UploadImageFormat(params.GetStringParam(kind == 0 ? kScreenshotFormat : kAvatarFormat));
  const int quality = params.GetIntParam(kind == 0 ? kScreenshotQuality : kAvatarQuality);
  const CString file = UploadFilePath(CVekSettings::GetInstance()->GetText(VS_CachePath), format);
  (void)DeleteFileIfWritable(file);
  // Four zeros mean the whole view, with the logo in its lower right corner; the avatar path
  // supplies its own rectangle.
  const bool saved = kind == 0 ? m_viewCapture.SaveScreenshot(0, 0, 0, 0, &file, quality, true, true)
                               : m_viewCapture.SaveAvatarPicture(file, quality);
  if (!saved) return;
  CLoginMgr* login = CLoginMgr::GetInstance();
  CString room;
  if (!app::CurrentRoomUrl(room)) room.Empty();
  const CString query = BuildUploadQuery(kind, cityId, room, login->GetEmail(), login->GetPassword());
  if (query.IsEmpty()) return;
  const CString request = UploadRequestAddress(address, query);
  if (request.IsEmpty()) {
    // The account's e-mail and password go only to a secure address.
    ShowVekErrorBox(L"The picture was not uploaded: the upload address is not secure.", MB_ICONHAND);
    return;
  }
  if (!g_uploadServices.postScreenshot) return;
  // The server gives seconds and the callback takes milliseconds: 30 becomes 30000.
  UploadRequest = g_uploadServices.postScreenshot(request, file, timeoutSeconds * 1000);
  UploadKind = kind;
  DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOn);
  if (g_uploadServices.showProgress) g_uploadServices.showProgress(UploadRequest);
  DispatchViewModalEvent(Vekra::HLE_Int_InModalDialogOff);
}

void CAppForm::DoPostAvatarNow() {
  if (g_uploadServices.avatarCreateScreenOpen && g_uploadServices.avatarCreateScreenOpen()) {
    DoPostScreenShotNow(1);
    return;
  }
  CString text;
  (void)LoadStringById(kAvatarScreenOnlyText, text);
  ShowVekErrorBox(text, MB_ICONASTERISK);
}
