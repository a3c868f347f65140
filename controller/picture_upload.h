// Sending a screenshot or the avatar's picture to the service, which answers with a page to show.
// The queued response timer marks an upload in progress; every ending cancels it.
//
// The upload's query carries the account's e-mail and password, so it goes only over https or to
// a loopback address, and the address is never logged.
#pragma once

#include <functional>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

struct PictureUploadLinks {
  // The main view opens the reply's page in the web view (its start-in-web-view road).
  std::function<void(const CString& address)> openInWebView;
};
PictureUploadLinks& GetPictureUploadLinks();

// Whether an upload may carry credentials to the address: https, or http to a loopback literal.
bool IsSafeUploadAddress(const CString& address);

// The request handle; 0 or less (and HLE_Int_PostScreenShot_Failed posted) when nothing was sent.
LONG DoPostScreenshot(const CString& address, const CString& filePath, DWORD timeoutMs);
void DoPostScreenshotTimer();
void DoPostScreenshotResponce();
// Failed (159) or cancelled by the user (160).
void DoPostScreenshotCancel();
