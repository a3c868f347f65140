/*
 * Reads the 3D view's back buffer into a bitmap, can crop it and stamp a logo on it, saves it as
 * jpeg, bmp or png, and builds the file path, query and address for an upload. SaveScreenshot
 * drives the work: CaptureView fills m_capture, StampLogo draws on it, and the target's ending
 * selects the encoder. SaveAvatarPicture wraps that path with a fixed rectangle. The steps share
 * m_capture, so the capture has to come first; drawing without one does nothing. The host hides
 * and shows the interface around the read.
 */
#include "app/screenshots.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <vector>

#include "app/skin_images.h"
#include "core/url_utils.h"
#include "net/reg_endpoint.h"
#include "platform/d3d8/backend.h"
#include "platform/gdi/gdiplus.h"

namespace {

std::wstring LowerText(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

// The length is tested first: for a text shorter than the ending, the subtraction would wrap to a
// huge position and compare would throw.
bool EndsWithText(const std::wstring& text, const wchar_t* ending) {
  const std::size_t n = std::wcslen(ending);
  return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

constexpr int kLogoSkinImage = 12;

}  // namespace

std::shared_ptr<Gdiplus::Image> SkinScreenshotLogo() { return GetSkinImage(kLogoSkinImage); }

ScreenshotEncoders InstalledScreenshotEncoders() {
  ScreenshotEncoders found;
  UINT count = 0;
  UINT size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || count == 0) return found;
  std::vector<Gdiplus::ImageCodecInfo> list(count);
  if (Gdiplus::GetImageEncoders(count, size, list.data()) != Gdiplus::Ok) return found;
  for (const auto& codec : list) {
    if (!codec.MimeType) continue;
    const std::wstring mime = codec.MimeType;
    // Each flag is or-ed with its earlier value, as a later codec of another type would otherwise
    // clear it.
    found.jpeg = found.jpeg || mime == L"image/jpeg";
    found.bmp = found.bmp || mime == L"image/bmp";
    found.png = found.png || mime == L"image/png";
  }
  return found;
}

// The first encoder found in the order jpeg, bmp, png gives the default extension and name, and
// the others follow as further choices. With bmp and png only, the filter is "Screen shot
// (*.bmp)|*.bmp|Screen shot (*.png)|*.png||", the extension "bmp" and the name "*.bmp". With none
// it answers false and leaves the outputs as they were.
bool ScreenshotDialogFilter(const ScreenshotEncoders& encoders, CString& filter, CString& extension,
                            CString& fileName) {
  std::wstring text;
  const wchar_t* first = nullptr;
  if (encoders.jpeg) {
    text = L"Screen shot (*.jpg)|*.jpg";
    first = L"jpg";
  } else if (encoders.bmp) {
    text = L"Screen shot (*.bmp)|*.bmp";
    first = L"bmp";
  } else if (encoders.png) {
    text = L"Screen shot (*.png)|*.png";
    first = L"png";
  } else {
    return false;
  }
  if (encoders.jpeg && encoders.bmp) text += L"|Screen shot (*.bmp)|*.bmp";
  // Png is added only behind another format; alone it is already the first entry and would be
  // listed twice.
  if ((encoders.jpeg || encoders.bmp) && encoders.png) text += L"|Screen shot (*.png)|*.png";
  text += L"||";
  filter = CString(text);
  extension = CString(first);
  fileName = CString(std::wstring(L"*.") + first);
  return true;
}

// Goes by the ending alone, ignoring case, and does not ask whether the encoder is installed;
// SaveScreenshot checks that. An unknown ending leaves `encoder` unchanged.
bool ScreenshotEncoderForPath(const CString& path, CLSID& encoder, bool& isJpeg) {
  const std::wstring lower = LowerText(path.str());
  isJpeg = false;
  if (EndsWithText(lower, L".bmp")) {
    encoder = Gdiplus::CLSID_VekBmpEncoder;
  } else if (EndsWithText(lower, L".png")) {
    encoder = Gdiplus::CLSID_VekPngEncoder;
  } else if (EndsWithText(lower, L".jpg") || EndsWithText(lower, L".jpeg")) {
    encoder = Gdiplus::CLSID_VekJpegEncoder;
    isJpeg = true;
  } else {
    return false;
  }
  return true;
}

// Answers null without a device, when the read fails or when the image has no area, so callers
// need to test only the pointer.
std::unique_ptr<Gdiplus::Bitmap> ReadBackView(IDirect3DDevice8* device) {
  if (!device) return nullptr;
  plat::d3d8::RgbaImage image;
  if (FAILED(plat::d3d8::ReadBackBuffer(device, &image)) || image.width == 0 || image.height == 0) return nullptr;
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(image.width), static_cast<INT>(image.height),
                                                  Gdiplus::PixelFormat32bppARGB);
  const Gdiplus::Rect all(0, 0, static_cast<INT>(image.width), static_cast<INT>(image.height));
  Gdiplus::BitmapData data;
  if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok)
    return nullptr;
  for (UINT y = 0; y < image.height; ++y) {
    // Rows are found by Stride, not width * 4, because the bitmap may pad them; the signed
    // arithmetic also holds for a negative stride.
    auto* row = static_cast<BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride;
    for (UINT x = 0; x < image.width; ++x) {
      // 32bppARGB lies in memory as blue, green, red, alpha, so red and blue change places: 10,
      // 20, 30 is written as 30, 20, 10, 255.
      const BYTE* rgba = image.At(x, y);
      // The view is opaque whatever its back buffer's alpha holds.
      row[x * 4 + 0] = rgba[2];
      row[x * 4 + 1] = rgba[1];
      row[x * 4 + 2] = rgba[0];
      row[x * 4 + 3] = 255;
    }
  }
  bitmap->UnlockBits(&data);
  return bitmap;
}

CViewCapture::CViewCapture() = default;
CViewCapture::~CViewCapture() = default;

bool CViewCapture::CaptureView(bool hidePartyWindows, bool hideMovementButtons) {
  ScreenshotHost& host = TheScreenshotHost();
  // These remember what this call itself hid, so a window that was already closed is not opened
  // afterwards.
  bool groupsHidden = false;
  bool buddiesHidden = false;
  if (hidePartyWindows) {
    if (host.GroupsShown()) {
      host.ShowGroups(false);
      groupsHidden = true;
    }
    if (host.BuddiesShown()) {
      host.ShowBuddies(false);
      buddiesHidden = true;
    }
  }
  const bool windowHidden = groupsHidden || buddiesHidden;
  if (hideMovementButtons) host.ShowMovementButtons(false);
  // The back buffer still holds the old frame; a new one must be drawn before the read, or the
  // hidden parts would be in the picture.
  if (hideMovementButtons || windowHidden) host.RenderFrameNow();

  m_capture = ReadBackView(host.ViewDevice());

  if (groupsHidden) host.ShowGroups(true);
  if (buddiesHidden) host.ShowBuddies(true);
  if (hideMovementButtons) host.ShowMovementButtons(true);
  // A second frame brings the restored parts back on screen.
  if (hideMovementButtons || windowHidden) host.RenderFrameNow();
  return m_capture != nullptr;
}

void CViewCapture::DarkenCapture() {
  if (!m_capture) return;
  Gdiplus::Graphics graphics(m_capture.get());
  // Black at alpha 155 of 255 leaves about 39 percent of the brightness: a channel of 200 ends
  // near 78.
  Gdiplus::SolidBrush shade(Gdiplus::Color(155, 0, 0, 0));
  graphics.FillRectangle(&shade, 0, 0, static_cast<INT>(m_capture->GetWidth()),
                         static_cast<INT>(m_capture->GetHeight()));
}

void CViewCapture::StampLogo(std::uint16_t right, std::uint16_t bottom) {
  if (!m_capture) return;
  const std::shared_ptr<Gdiplus::Image> logo = TheScreenshotHost().Logo();
  if (!logo) return;
  const int w = static_cast<int>(logo->GetWidth());
  const int h = static_cast<int>(logo->GetHeight());
  int edgeX = right;
  int edgeY = bottom;
  // One zero edge is enough to drop both and use the capture's own corner. For an 800 by 600
  // capture and a 100 by 40 logo, the logo starts at 700 and 560, each less the margin.
  if (right == 0 || bottom == 0) {
    edgeX = static_cast<int>(m_capture->GetWidth());
    edgeY = static_cast<int>(m_capture->GetHeight());
  }
  Gdiplus::Graphics graphics(m_capture.get());
  // The size is passed explicitly so that the logo keeps its pixel size; without it GDI+ would
  // scale by the image's resolution.
  graphics.DrawImage(logo.get(), edgeX - w - kLogoMargin, edgeY - h - kLogoMargin, w, h);
}

// A null path asks the user for one, a zero width or height saves the whole view, and a zero
// quality leaves the choice to the encoder. The result tells whether the file was written.
bool CViewCapture::SaveScreenshot(int x, int y, int width, int height, const CString* path, int quality,
                                  bool hidePartyWindows, bool stampLogo) {
  ScreenshotHost& host = TheScreenshotHost();
  constexpr int kScreenshotMenuStatistic = 2;
  host.AddMenuSelect(kScreenshotMenuStatistic);
  host.SetApplicationFocus(false);
  // Every return from here on goes through this, so the focus is given back and the capture
  // released on failure and cancel too.
  const auto finish = [&](bool saved) {
    host.SetApplicationFocus(true);
    m_capture.reset();
    return saved;
  };
  CaptureView(hidePartyWindows, true);
  // The logo is placed before cropping, in view coordinates: x 100 with width 300 puts its right
  // edge at 400, which is the crop's own edge.
  if (stampLogo) StampLogo(static_cast<std::uint16_t>(x + width), static_cast<std::uint16_t>(y + height));

  const ScreenshotEncoders encoders = InstalledScreenshotEncoders();
  CString filter;
  CString extension;
  CString fileName;
  // Needed even when a path is given, since it also fails when no usable encoder is installed.
  if (!ScreenshotDialogFilter(encoders, filter, extension, fileName)) return finish(false);

  CString target;
  if (path) {
    target = *path;
  } else if (!host.AskSavePath(extension, fileName, filter, target)) {
    return finish(false);
  }

  bool saved = false;
  CLSID encoder{};
  bool isJpeg = false;
  // The target may end in a format that was never offered, so the ending is matched against the
  // installed encoders before anything is saved.
  const bool present = [&] {
    if (!ScreenshotEncoderForPath(target, encoder, isJpeg)) return false;
    if (encoder == Gdiplus::CLSID_VekBmpEncoder) return encoders.bmp;
    if (encoder == Gdiplus::CLSID_VekPngEncoder) return encoders.png;
    return encoders.jpeg;
  }();
  if (m_capture && present) {
    Gdiplus::Image* picture = m_capture.get();
    std::unique_ptr<Gdiplus::Bitmap> cropped;
    if (width != 0 && height != 0) {
      cropped = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
      // The cropped bitmap keeps the requested size, but only the part inside the view is drawn.
      // With a view 800 wide, x 700 and width 300, 100 columns are copied.
      const int w = std::min(width, static_cast<int>(m_capture->GetWidth()) - x);
      const int h = std::min(height, static_cast<int>(m_capture->GetHeight()) - y);
      if (w > 0 && h > 0) {
        Gdiplus::Graphics graphics(cropped.get());
        graphics.DrawImage(m_capture.get(), Gdiplus::Rect(0, 0, w, h), x, y, w, h, Gdiplus::UnitPixel);
      }
      picture = cropped.get();
    }
    Gdiplus::EncoderParameters params;
    // The parameter block stores a pointer to this value, so it must stay alive until Save has
    // returned.
    LONG qualityValue = quality;
    const Gdiplus::EncoderParameters* useParams = nullptr;
    if (isJpeg && quality != 0) {
      params.Count = 1;
      params.Parameter[0].Guid = Gdiplus::EncoderQuality;
      params.Parameter[0].NumberOfValues = 1;
      params.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
      params.Parameter[0].Value = &qualityValue;
      useParams = &params;
    }
    saved = picture->Save(target.GetString(), &encoder, useParams) == Gdiplus::Ok;
  }
  m_screenshotSaved = true;
  return finish(saved);
}

bool CViewCapture::SaveAvatarPicture(const CString& path, int quality) {
  ScreenshotHost& host = TheScreenshotHost();
  // CaptureView knows nothing of the arrows, so they are hidden and a frame is drawn before the
  // shared path runs.
  host.ShowRotationArrows(false);
  host.RenderFrameNow();
  const bool saved = SaveScreenshot(kAvatarX, kAvatarY, kAvatarWidth, kAvatarHeight, &path, quality, true, false);
  host.ShowRotationArrows(true);
  return saved;
}

// Ownership passes to the caller and m_capture is left null. It has to follow CaptureView
// directly, since SaveScreenshot releases the capture before it returns.
std::unique_ptr<Gdiplus::Bitmap> CViewCapture::TakeCapture() { return std::move(m_capture); }

void CViewCapture::ReleaseCapture() { m_capture.reset(); }

// Case is ignored and anything else, "jpeg" and an empty value included, becomes jpg.
CString UploadImageFormat(const CString& serverValue) {
  const std::wstring lower = LowerText(serverValue.str());
  if (lower == L"png" || lower == L"bmp" || lower == L"jpg") return CString(lower);
  return CString(L"jpg");
}

CString UploadFilePath(const CString& cacheFolder, const CString& format) {
  std::wstring folder = cacheFolder.str();
  // A separator is added only where one is missing: "cache" and "png" give
  // "cache/post_screenshot.png". An empty folder gives the bare file name.
  if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'/';
  return CString(folder + L"post_screenshot." + UploadImageFormat(format).str());
}

CString BuildUploadQuery(int kind, int cityId, const CString& roomUrl, const CString& email,
                         const CString& password) {
  // An empty query stands for a missing account; DoPostScreenShotNow then stops without a message.
  if (email.IsEmpty() || password.IsEmpty()) return CString();
  std::wstring query = L"?type=";
  query += kind == 1 ? L"avatar" : L"screenshot";
  // A room takes the place of the city id, never both. Kind 0 in city 7 without a room begins
  // "?type=screenshot;cityid=7".
  if (!roomUrl.IsEmpty()) {
    query += L";room_url=" + EncodeAllPercent(roomUrl).str();
  } else {
    query += L";cityid=" + std::to_wstring(cityId);
  }
  query += L";browserversion=" + std::to_wstring(kUploadBrowserVersion);
  query += L";email=" + EncodeAllPercent(email).str();
  query += L";pass=" + EncodeAllPercent(password).str();
  return CString(query);
}

CString UploadRequestAddress(const CString& uploadUrl, const CString& query) {
  // DoPostScreenShotNow has already stopped on an empty query, so an empty result tells it that
  // the address was refused.
  if (query.IsEmpty() || !IsCredentialEndpointAllowed(uploadUrl)) return CString();
  return CString(uploadUrl.str() + query.str());
}
