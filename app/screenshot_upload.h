// Uploading a screenshot or the avatar picture to the service: the File menu's two commands post
// a request, the next frame saves the picture to the cache folder and hands it to the
// communication layer's upload with the account's query, behind a progress dialog.
#pragma once

#include <functional>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// What the upload needs of the communication layer, the dialogs and the 3D interface. The program
// registers them; unset, nothing is uploaded and the avatar create screen counts as closed.
struct AppUploadServices {
  // Starts the upload of a file to an address; the request's handle.
  std::function<int(const CString& address, const CString& file, int timeoutMs)> postScreenshot;
  // The modal "Uploading Screenshot" progress dialog of a request.
  std::function<void(int request)> showProgress;
  // The 3D interface shows its avatar creation screen.
  std::function<bool()> avatarCreateScreenOpen;
};
void SetAppUploadServices(AppUploadServices services);
const AppUploadServices& UploadServices();

inline constexpr UINT kCmdUploadScreenshot = 50047;
inline constexpr UINT kCmdUploadAvatar = 50048;

// The commands: a request event, once while one is queued (the screenshot only in a city).
void DoPostScreenShot();
void DoPostAvatar();
// The request of the last upload started (0 none) and its kind (0 screenshot, 1 avatar).
extern int UploadRequest;
extern int UploadKind;
