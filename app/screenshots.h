// Pictures of the 3D view: the capture read back from the view's device, the darkened still
// behind the avatar selection, the logo stamp, saving with the image encoders, and the query of
// the screenshot and avatar picture uploads.
#pragma once

#include <cstdint>
#include <memory>

#include "core/host_slot.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

struct IDirect3DDevice8;
namespace Gdiplus {
class Bitmap;
class Image;
}  // namespace Gdiplus

// What the capture and the save need of the rest of the program, which installs it at start-up.
class ScreenshotHost {
public:
  // The view's device; null makes the capture fail.
  virtual IDirect3DDevice8* ViewDevice() = 0;
  // The in-scene groups and buddies windows, hidden while the picture is taken.
  virtual bool GroupsShown() = 0;
  virtual bool BuddiesShown() = 0;
  virtual void ShowGroups(bool show) = 0;
  virtual void ShowBuddies(bool show) = 0;
  virtual void ShowMovementButtons(bool show) = 0;
  // The avatar creation window's rotation arrows.
  virtual void ShowRotationArrows(bool show) = 0;
  virtual void RenderFrameNow() = 0;
  virtual void SetApplicationFocus(bool active) = 0;
  // The menu-use statistic of an item.
  virtual void AddMenuSelect(int item) = 0;
  // The save-file dialog; false unless it ends with OK, which fills `path`.
  virtual bool AskSavePath(const CString& extension, const CString& fileName, const CString& filter, CString& path) = 0;
  // The logo stamped on screenshots; null: none.
  virtual std::shared_ptr<Gdiplus::Image> Logo() = 0;

protected:
  ~ScreenshotHost() = default;
};
inline ScreenshotHost* InstallScreenshotHost(ScreenshotHost& host) { return HostSlot<ScreenshotHost>::Install(host); }
inline ScreenshotHost& TheScreenshotHost() { return HostSlot<ScreenshotHost>::Get("the view's screenshots"); }

// The program's logo: skin image 12.
std::shared_ptr<Gdiplus::Image> SkinScreenshotLogo();

// Encoders the image layer offers, by MIME type.
struct ScreenshotEncoders {
  bool jpeg = false;
  bool bmp = false;
  bool png = false;
};
ScreenshotEncoders InstalledScreenshotEncoders();

// The save dialog's filter, default extension and file name for the encoders present; false
// when none is.
bool ScreenshotDialogFilter(const ScreenshotEncoders& encoders, CString& filter, CString& extension,
                            CString& fileName);

// The encoder of a file path by its ending, ignoring case (".jpg", ".jpeg", ".png", ".bmp"); false
// for any other ending.
bool ScreenshotEncoderForPath(const CString& path, CLSID& encoder, bool& isJpeg);

class CViewCapture {
public:
  static constexpr int kAvatarX = 843;
  static constexpr int kAvatarY = 75;
  static constexpr int kAvatarWidth = 143;
  static constexpr int kAvatarHeight = 445;
  static constexpr int kLogoMargin = 10;

  CViewCapture();
  ~CViewCapture();
  CViewCapture(const CViewCapture&) = delete;
  CViewCapture& operator=(const CViewCapture&) = delete;

  // Reads the view's back buffer into the capture image, hiding the party and buddy windows and
  // the movement buttons around it as asked. False, with no capture, when the read fails.
  bool CaptureView(bool hidePartyWindows, bool hideMovementButtons);
  // Fills the whole capture with (155, 0, 0, 0).
  void DarkenCapture();
  // The logo 10 px inside (right, bottom), or inside the capture's corner when either is 0.
  void StampLogo(std::uint16_t right, std::uint16_t bottom);
  // Captures, crops to (x, y, width, height) unless width or height is 0, and saves to `path`
  // (or where the dialog says when null). JPEG quality 0 keeps the encoder's default.
  bool SaveScreenshot(int x, int y, int width, int height, const CString* path, int quality, bool hidePartyWindows,
                      bool stampLogo);
  // Command 165.
  bool OnSaveScreenshot() { return SaveScreenshot(0, 0, 0, 0, nullptr, 50, true, true); }
  // The avatar region of the create screen, without logo and rotation arrows.
  bool SaveAvatarPicture(const CString& path, int quality);

  Gdiplus::Bitmap* Capture() const { return m_capture.get(); }
  // Hands the capture over (the avatar selection's still keeps its own copy).
  std::unique_ptr<Gdiplus::Bitmap> TakeCapture();
  void ReleaseCapture();
  bool ScreenshotSaved() const { return m_screenshotSaved; }
  void ClearScreenshotSaved() { m_screenshotSaved = false; }
  // A modal dialog covered the view: the next overlay update repaints the 2D layer in full.
  void MarkScreenshotSaved() { m_screenshotSaved = true; }

private:
  std::unique_ptr<Gdiplus::Bitmap> m_capture;
  bool m_screenshotSaved = false;
};

// The device's back buffer as a 32-bit ARGB bitmap; null when it cannot be read.
std::unique_ptr<Gdiplus::Bitmap> ReadBackView(IDirect3DDevice8* device);

// ---- the upload ----
inline constexpr int kUploadBrowserVersion = 391100;

// The server's "ScreenshotFormat" or "AvatarFormat": "jpg", "png" or "bmp" in lower case when the
// value is one of them in any case, else "jpg".
CString UploadImageFormat(const CString& serverValue);
// "<cache folder>/post_screenshot.<format>".
CString UploadFilePath(const CString& cacheFolder, const CString& format);
// The query appended to the upload address: kind 0 "screenshot", 1 "avatar"; the room address
// when `roomUrl` is not empty, else the city id. Empty when the e-mail or password is empty.
CString BuildUploadQuery(int kind, int cityId, const CString& roomUrl, const CString& email,
                         const CString& password);
// The upload address with its query, or empty when the address may not carry the account's
// e-mail and password (neither https nor loopback): then nothing is sent.
CString UploadRequestAddress(const CString& uploadUrl, const CString& query);
