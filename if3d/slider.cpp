/*
 * Provides a horizontal slider, its colour-strip variant, and the owners that build them from
 * links. The controls know only pixels: a press moves the thumb's offset along the track. CSlider
 * holds the value range and converts both ways, SetValue towards the thumb and
 * UpdateValueFromThumb back from it. CColorSlider makes the range equal to the track's width,
 * computes one colour per pixel and hands the list to the control, which turns it into a texture.
 * Margins must be set before a value or colours, since both depend on the track's size.
 */
#include "if3d/slider.h"

#include <algorithm>
#include <cmath>

#include <boost/make_shared.hpp>

#include "city/world.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "if3d/dialog.h"
#include "if3d/image.h"
#include "if3d/image_manager.h"
#include "if3d/link_params.h"
#include "if3d/texture_manager.h"
#include "ifd/items.h"
#include "platform/gdi/gdiplus.h"

namespace {

// The interface material manager the gradient lives in.
constexpr std::uint32_t kSliderMaterialManager = IF3D::CTextureManager::kMaterialManagerId;

CColorARGB SliderArgb(int a, int r, int g, int b) {
  CColorARGB colour;
  colour.Set(a, r, g, b);
  return colour;
}

bool SliderInside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
// The track's right end is a place on it: a click there is the full value.
bool OnTrack(const RECT& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y < r.bottom; }

// Rounds up to a power of two with 2 as the smallest result: 1 gives 2, 200 gives 256 and 256
// stays.
int SliderPowerOfTwo(int n) {
  int p = 2;
  while (p < n) p *= 2;
  return p;
}

// The bitmap's ARGB pixels straight into a texture of the material, with no image file between.
HRESULT SliderLoadPixels(C3DMaterial* material, IDirect3DDevice8* device, Gdiplus::Bitmap* bitmap) {
  if (device == nullptr) return E_FAIL;
  const UINT width = bitmap->GetWidth();
  const UINT height = bitmap->GetHeight();
  if (FAILED(material->CreateTexture(device, width, height, D3DFMT_A8R8G8B8, true))) return E_FAIL;
  IDirect3DTexture8* texture = material->GetTexture();
  D3DLOCKED_RECT locked;
  if (texture == nullptr || texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) return E_FAIL;
  for (UINT y = 0; y < height; ++y) {
    // Pitch is the length of a texture row in bytes and may exceed four times the width, so each
    // row is found through it.
    auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch);
    for (UINT x = 0; x < width; ++x) {
      Gdiplus::Color pixel;
      bitmap->GetPixel(static_cast<INT>(x), static_cast<INT>(y), &pixel);
      // The GDI+ colour value and an A8R8G8B8 texel share the same layout, alpha in the top byte,
      // so it is stored unchanged.
      row[x] = pixel.GetValue();
    }
  }
  texture->UnlockRect(0);
  return S_OK;
}

}  // namespace

// ---- C3DSliderControl ----

C3DSliderControl::C3DSliderControl(C3DInterfaceDialog* dialog) {
  m_kind = kKindSlider;
  m_dialog = dialog;
}

HRESULT C3DSliderControl::Relayout() {
  C3DInterfaceControl::Relayout();
  // Until margins are given the track is the whole control.
  if (!m_trackSet) m_trackRect = m_rect;
  UpdateThumb();
  return S_OK;
}

void C3DSliderControl::SetMargins(int left, int top, int right, int bottom) {
  m_trackSet = true;
  const auto axis = [](LONG start, int size, int low, int high, LONG* outStart, LONG* outEnd) {
    *outStart = start + low;
    // On an axis of 100, margins of 10 and 20 leave 70 starting at 10.
    int length = size - high - low;
    // Margins that leave nothing are relaxed in two stages. First the low margin moves the start
    // but no longer shortens the length; if the high margin alone uses up the axis, both are
    // dropped and the track is the whole axis. For a control with a positive size the track is
    // therefore never empty.
    if (length <= 0) length = size - high;
    if (length <= 0) {
      *outStart = start;
      length = size;
    }
    *outEnd = *outStart + length;
  };
  axis(m_rect.left, m_width, left, right, &m_trackRect.left, &m_trackRect.right);
  axis(m_rect.top, m_height, top, bottom, &m_trackRect.top, &m_trackRect.bottom);
  UpdateThumb();
}

void C3DSliderControl::SetThumbFace(const C3DInterfaceFace& face, int width, int height) {
  m_thumbFace = std::make_unique<C3DInterfaceFace>(face);
  m_thumbWidth = width;
  m_thumbHeight = height;
  UpdateThumb();
}

void C3DSliderControl::UpdateThumb() {
  // The offset may equal the track's width, which is the full value. The inner maximum keeps the
  // upper bound from falling below the lower one, which std::clamp does not allow.
  m_thumbOffset = std::clamp(m_thumbOffset, 0, std::max(0, GetTrackWidth()));
  // Without a face the thumb has no size, so only the track can be hit.
  const int width = m_thumbFace ? m_thumbWidth : 0;
  const int height = m_thumbFace ? m_thumbHeight : 0;
  // The thumb is centred on the offset: with the track at 10, offset 30 and width 8 it covers 36
  // to 44. At either end half of it hangs over the track.
  m_thumbRect.left = m_trackRect.left + m_thumbOffset - width / 2;
  m_thumbRect.top = m_trackRect.top + (m_trackRect.bottom - m_trackRect.top) / 2 - height / 2;
  m_thumbRect.right = m_thumbRect.left + width;
  m_thumbRect.bottom = m_thumbRect.top + height;
}

bool C3DSliderControl::OnMouse(UINT message, int x, int y, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK) return false;
  // The thumb is tested as well because its overhanging half lies outside the track. A press there
  // can give an offset below zero or past the end, which UpdateThumb brings back into range.
  if (!SliderInside(m_thumbRect, x, y) && !OnTrack(m_trackRect, x, y)) return false;
  m_thumbOffset = x - m_trackRect.left;
  UpdateThumb();
  return true;
}

HRESULT C3DSliderControl::Render(IDirect3DDevice8* device) {
  if (!m_visible || m_dialog == nullptr) return S_OK;
  // Drawn from back to front: background, whatever RenderTrack adds, then the thumb on top.
  if (m_face0 && !m_face0->GetTexture().expired()) m_dialog->DrawFace(device, m_face0.get(), &m_rect);
  RenderTrack(device);
  if (m_thumbFace) {
    if (!m_thumbFace->GetTexture().expired())
      m_dialog->DrawFace(device, m_thumbFace.get(), &m_thumbRect);
    else
      m_dialog->DrawColorRect(device, &m_thumbRect, m_thumbFace->m_imageColors.current);
  }
  return S_OK;
}

// ---- C3DColorSliderControl ----

C3DColorSliderControl::C3DColorSliderControl(C3DInterfaceDialog* dialog) : C3DSliderControl(dialog) {
  // Replaces the kind the base constructor has just set.
  m_kind = kKindColorSlider;
}

C3DColorSliderControl::~C3DColorSliderControl() {
  // The face gives up the material before the manager removes it. The world is asked for only if
  // it still exists, since a control can outlive it.
  m_gradientFace.reset();
  m_colors.clear();
  if (m_gradientMaterialId != 0 && C3DWorld::HasInstance()) {
    if (C3DMaterialManager* manager = C3DWorld::GetInstance()->GetMaterialManagers().GetManager(kSliderMaterialManager))
      manager->Remove(m_gradientMaterialId);
  }
}

void C3DColorSliderControl::SetMargins(int left, int top, int right, int bottom) {
  C3DSliderControl::SetMargins(left, top, right, bottom);
  // The strip is made to the track's size, so a new track needs a new texture. Before the first
  // colours there is nothing to rebuild.
  if (!m_colors.empty()) BuildGradient();
}

void C3DColorSliderControl::SetColors(const std::vector<CColorARGB>& colours) {
  m_colors = colours;
  BuildGradient();
}

bool C3DColorSliderControl::MakeGradientBitmap(std::unique_ptr<Gdiplus::Bitmap>* bitmap) const {
  const int width = m_trackRect.right - m_trackRect.left;
  const int height = m_trackRect.bottom - m_trackRect.top;
  // The output pointer is written only on success, so a caller's bitmap is left alone on failure.
  if (bitmap == nullptr || width <= 0 || height <= 0 || m_colors.empty()) return false;
  // The texture sides are powers of two, usually larger than the track: a track of 200 by 12 gets
  // 256 by 16. BuildGradient cuts the used part out through the source rectangle.
  auto made = std::make_unique<Gdiplus::Bitmap>(SliderPowerOfTwo(width), SliderPowerOfTwo(height),
                                                Gdiplus::PixelFormat32bppARGB);
  // GDI+ constructors do not throw; a failed one is seen only in the status.
  if (made->GetLastStatus() != Gdiplus::Ok) return false;
  // One column per colour, starting at the left; colours beyond the track's width are ignored.
  const int columns = std::min(static_cast<int>(m_colors.size()), width);
  const int rows = static_cast<int>(made->GetHeight());
  for (int x = 0; x < columns; ++x) {
    const Gdiplus::Color colour(m_colors[static_cast<std::size_t>(x)].argb);
    for (int y = 0; y < rows; ++y) made->SetPixel(x, y, colour);
  }
  *bitmap = std::move(made);
  return true;
}

void C3DColorSliderControl::BuildGradient() {
  if (m_trackRect.right <= m_trackRect.left || m_trackRect.bottom <= m_trackRect.top) return;
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
  if (!MakeGradientBitmap(&bitmap)) return;
  C3DWorld* world = C3DWorld::GetInstance();
  C3DMaterialManagerMap& managers = world->GetMaterialManagers();
  if (managers.GetManager(kSliderMaterialManager) == nullptr) managers.AddManager(kSliderMaterialManager);
  C3DMaterialManager* manager = managers.GetManager(kSliderMaterialManager);
  boost::shared_ptr<C3DMaterial> material;
  // The material is reused under its id, so repeated rebuilds do not pile up materials in the
  // manager. A new one is registered the first time, or when the manager no longer has the old
  // one.
  if (m_gradientMaterialId == 0 || !manager->GetShared(m_gradientMaterialId, &material) || !material) {
    material = boost::make_shared<C3DMaterial>();
    m_gradientMaterialId = manager->AddShared(material);
  }
  // Only the local reference is dropped here; the look is then not set again below.
  if (FAILED(SliderLoadPixels(material.get(), world->GetDevice(), bitmap.get()))) material.reset();
  bitmap.reset();
  if (!m_gradientFace) {
    m_gradientFace = std::make_unique<C3DInterfaceFace>();
    m_gradientFace->m_controlKind = kKindColorSlider;
  }
  if (material) {
    // The source is the track's size, not the texture's, which keeps the unpainted padding out of
    // view and maps one texel to one pixel.
    const RECT source{0, 0, m_trackRect.right - m_trackRect.left, m_trackRect.bottom - m_trackRect.top};
    m_gradientFace->SetNormalLook(material, &source, SliderArgb(255, 255, 255, 255));
    m_gradientFace->SetState(FaceState::Normal, true);
  }
}

void C3DColorSliderControl::RenderTrack(IDirect3DDevice8* device) {
  if (m_gradientFace && !m_gradientFace->GetTexture().expired())
    m_dialog->DrawFace(device, m_gradientFace.get(), &m_trackRect);
}

namespace IF3D {

// ---- CSlider ----

CSlider::~CSlider() {
  // The item is removed from the layer it was added to, and only while the world exists, because
  // the queue belongs to the world.
  if (m_renderItemId != 0 && C3DWorld::HasInstance())
    C3DWorld::GetInstance()->GetRenderQueue().RemoveItem(m_renderItemId, m_layer);
  m_renderItemId = 0;
  m_control = nullptr;
  m_dialog = nullptr;
}

int CSlider::FindParamIndex(const std::wstring& name) {
  // The place in this table is the case number in ParseParams, so the two must be changed
  // together. kNoParam is both the loop's limit and the answer for an unknown name.
  static const wchar_t* const kNames[] = {L"bg_image",   L"pos_image",     L"margin_left", L"margin_right",
                                          L"margin_top", L"margin_bottom", L"min_value",   L"max_value",
                                          L"step_value", L"current_value"};
  if (name.empty()) return kNoParam;
  for (int i = 0; i < kNoParam; ++i)
    if (name == kNames[i]) return i;
  return kNoParam;
}

// Resets the fields before reading anything, so values from an earlier link do not leak into this
// one. The edges must be stored first because ParseParams derives its fallback sizes from them,
// and the layer must be known before CreateControl. CColorSlider has its own ParseParams,
// CreateControl and Layout for these steps.
bool CSlider::Init(C3DInterfaceDialog* dialog, std::uint32_t interfaceId, const boost::shared_ptr<IFD::CLink>& link,
                   int x, int y, int width, int height) {
  m_dialog = dialog;
  m_interfaceId = interfaceId;
  m_left = x;
  m_top = y;
  m_right = x + width;
  m_bottom = y + height;
  m_control = nullptr;
  m_marginLeft = m_marginTop = m_marginRight = m_marginBottom = 0;
  m_renderItemId = 0;
  m_layer = 0;
  m_backgroundImageId = m_positionImageId = 0;
  m_minimum = 0;
  m_maximum = 100;
  m_current = 50;
  m_step = 1;
  m_backgroundImage = m_positionImage = nullptr;
  m_backgroundFace = m_positionFace = nullptr;
  if (!ParseParams(link) || !LoadImages()) return false;
  // The background image decides the layer, then the thumb image; a slider without images uses
  // layer 1.
  m_layer = 1;
  if (m_backgroundImage != nullptr)
    m_layer = m_backgroundImage->GetCurrentLayer();
  else if (m_positionImage != nullptr)
    m_layer = m_positionImage->GetCurrentLayer();
  if (!CreateControl()) return false;
  ApplyImages();
  Layout();
  return true;
}

bool CSlider::ParseParams(const boost::shared_ptr<IFD::CLink>& link) {
  if (!link) return false;
  const int width = m_right - m_left;
  const int height = m_bottom - m_top;
  ForEachNamedParam(*link, [&](const IFD::CParamData& p) {
    switch (FindParamIndex(p.Value)) {
      case 0:
        m_backgroundImageId = static_cast<std::uint32_t>(p.ImageId);
        break;
      case 1:
        m_positionImageId = static_cast<std::uint32_t>(p.ImageId);
        break;
      case 2:
        m_marginLeft = ParamNumber(p, 0);
        break;
      case 3:
        m_marginRight = ParamNumber(p, width);
        break;
      case 4:
        m_marginTop = ParamNumber(p, 0);
        break;
      case 5:
        m_marginBottom = ParamNumber(p, height);
        break;
      case 6:
        m_minimum = ParamNumber(p, 0);
        break;
      case 7:
        m_maximum = ParamNumber(p, 100);
        break;
      case 8:
        m_step = ParamNumber(p, 1);
        break;
      case 9:
        m_current = ParamNumber(p, 50);
        break;
      default:
        break;
    }
  });
  return ValidateRange();
}

std::int64_t CSlider::ClampValue(std::int64_t value) const {
  // The ends may be given in falling order, such as 100 to 0, while std::clamp needs the lower
  // bound first.
  const std::int64_t low = std::min(m_minimum, m_maximum);
  const std::int64_t high = std::max(m_minimum, m_maximum);
  return std::clamp(value, low, high);
}

bool CSlider::ValidateRange() {
  // Equal ends are refused because SetValue divides by the range.
  if (m_minimum == m_maximum) return false;
  m_reversed = m_maximum < m_minimum;
  // Widened before subtracting: the full 32-bit span is 4294967295, which does not fit in 32 bits.
  m_range = std::llabs(static_cast<std::int64_t>(m_maximum) - m_minimum);
  if (m_step > m_range) m_step = static_cast<std::int32_t>(std::min<std::int64_t>(m_range, INT32_MAX));
  // The narrowing loses nothing, as the clamped value lies between two 32-bit ends.
  m_current = static_cast<std::int32_t>(ClampValue(m_current));
  return true;
}

bool CSlider::SetRange(std::int32_t minimum, std::int32_t maximum, std::int32_t step) {
  const std::int32_t oldMinimum = m_minimum, oldMaximum = m_maximum, oldStep = m_step;
  m_minimum = minimum;
  m_maximum = maximum;
  m_step = step;
  if (ValidateRange()) return true;
  // A refused range returns before ValidateRange changes the derived fields, so putting these
  // three back restores the old state completely.
  m_minimum = oldMinimum;
  m_maximum = oldMaximum;
  m_step = oldStep;
  return false;
}

bool CSlider::LoadImages() {
  CImageManager* images = CImageManager::GetInstance();
  // An id of 0 means that no image was asked for and is accepted; an id that leads to no image or
  // no face makes Init fail.
  if (m_backgroundImageId != 0) {
    m_backgroundImage = images->GetImage(m_interfaceId, m_backgroundImageId);
    if (m_backgroundImage == nullptr || m_backgroundImage->GetImageFace() == nullptr) return false;
    m_backgroundFace = m_backgroundImage->GetImageFace();
  }
  if (m_positionImageId != 0) {
    m_positionImage = images->GetImage(m_interfaceId, m_positionImageId);
    if (m_positionImage == nullptr || m_positionImage->GetImageFace() == nullptr) return false;
    m_positionFace = m_positionImage->GetImageFace();
  }
  return true;
}

bool CSlider::CreateControl() {
  if (m_dialog == nullptr) return false;
  // The dialog hands back the control and its render item id; a control left null is the sign of
  // failure.
  m_dialog->AddSlider(kLinkId, m_left, m_top, m_right - m_left, m_bottom - m_top, kHotKey, false, &m_control, m_layer,
                      &m_renderItemId);
  return m_control != nullptr;
}

namespace {

// A face of `kind` showing the image face's current material, source and colour.
C3DInterfaceFace SliderFaceCopy(const C3DInterfaceFace& look, std::int32_t kind) {
  C3DInterfaceFace face;
  face.m_controlKind = kind;
  const RECT source = look.GetSourceRect();
  face.SetNormalLook(look.GetTexture().lock(), &source, look.m_imageColors.current);
  face.SetState(FaceState::Normal, true);
  return face;
}

}  // namespace

void CSlider::ApplyImages() {
  if (m_control == nullptr) return;
  if (m_backgroundFace != nullptr) {
    const C3DInterfaceFace face = SliderFaceCopy(*m_backgroundFace, C3DInterfaceControl::kKindSlider);
    m_control->SetFace(&face, 0);
  }
  if (m_positionFace != nullptr) {
    const C3DInterfaceFace face = SliderFaceCopy(*m_positionFace, C3DInterfaceControl::kKindSlider);
    // Fallback size when the image has no definition: twice the left margin. As the thumb is
    // centred on its offset, a margin of 6 gives 12 pixels, and at offset 0 the thumb's left edge
    // meets the control's.
    int width = 2 * m_marginLeft;
    int height = m_bottom - m_top;
    if (const IFD::CImage* definition = m_positionImage->GetDefinition()) {
      const IFD::CSize2D size = definition->GetSize();
      width = size.X;
      height = size.Y;
    }
    m_control->SetThumbFace(face, width, height);
  }
}

void CSlider::Layout() {
  if (m_control == nullptr) return;
  // The margins come first because SetValue converts through the track's width.
  m_control->SetMargins(m_marginLeft, m_marginTop, m_marginRight, m_marginBottom);
  SetValue(m_current);
}

void CSlider::SetValue(std::int64_t value) {
  if (m_range == 0 || m_control == nullptr) return;
  m_current = static_cast<std::int32_t>(ClampValue(value));
  // The distance is counted from the minimum in the direction of travel, so it is never negative:
  // on a slider from 100 to 0 the value 75 lies 25 from the left.
  const std::int64_t offset = m_reversed ? static_cast<std::int64_t>(m_minimum) - m_current
                                         : static_cast<std::int64_t>(m_current) - m_minimum;
  // Multiplied before dividing, in 64 bits, so precision is kept and large ranges do not overflow.
  m_control->SetThumbOffset(static_cast<int>(offset * m_control->GetTrackWidth() / m_range));
  m_control->UpdateThumb();
  // The value is read back from the whole-pixel offset, so it may change slightly. On a track of
  // 50 for 0 to 100, the value 33 gives offset 16, and 16 * 100 / 50 makes it 32.
  UpdateValueFromThumb();
}

void CSlider::UpdateValueFromThumb() {
  if (m_control == nullptr) return;
  const int track = m_control->GetTrackWidth();
  // An empty track has no offsets to tell apart, and dividing by it must be avoided.
  if (track <= 0) {
    m_current = m_minimum;
    return;
  }
  const std::int64_t a = static_cast<std::int64_t>(m_control->GetThumbOffset()) * m_range / track;
  m_current = static_cast<std::int32_t>(ClampValue(m_reversed ? m_minimum - a : m_minimum + a));
}

// ---- CColorSlider ----

CColorSlider::CColorSlider() { m_baseColor = SliderArgb(255, 0, 0, 0); }

int CColorSlider::FindColorParamIndex(const std::wstring& name) {
  // The three channels come first and in this order because ParseParams uses their index directly
  // as the place in its channel array.
  static const wchar_t* const kNames[] = {L"input_color_r", L"input_color_g", L"input_color_b", L"algorithm"};
  if (name.empty()) return kNoColorParam;
  for (int i = 0; i < kNoColorParam; ++i)
    if (name == kNames[i]) return i;
  return kNoColorParam;
}

bool CColorSlider::Init(C3DInterfaceDialog* dialog, std::uint32_t interfaceId,
                        const boost::shared_ptr<IFD::CLink>& link, int x, int y, int width, int height) {
  // Must precede the base Init, which parses the link and would otherwise have its results
  // overwritten.
  m_algorithm = kBrightnessSteps;
  m_baseColor = SliderArgb(255, 0, 0, 0);
  return CSlider::Init(dialog, interfaceId, link, x, y, width, height);
}

bool CColorSlider::ParseParams(const boost::shared_ptr<IFD::CLink>& link) {
  if (!CSlider::ParseParams(link)) return false;
  int channels[3] = {0, 0, 0};
  bool anyChannel = false;
  ForEachNamedParam(*link, [&](const IFD::CParamData& p) {
    const int index = FindColorParamIndex(p.Value);
    if (index < 3) {
      // Only the low byte is kept, so 300 becomes 44. A channel without a value counts as 0 but
      // does not by itself replace the default base colour.
      channels[index] = p.StringSet ? (ParamNumber(p, 0) & 0xFF) : 0;
      anyChannel = anyChannel || p.StringSet;
    } else if (index == 3) {
      const std::int32_t v = ParamNumber(p, 0);
      // The parameter counts from 1: up to 1 selects 0, 2 selects 1 and 3 selects 2. From 4
      // upwards the result is out of range and the present algorithm stays.
      const std::int32_t algorithm = v <= 1 ? 0 : v - 1;
      if (algorithm < 3) m_algorithm = algorithm;
    }
  });
  if (anyChannel) m_baseColor = SliderArgb(255, channels[0], channels[1], channels[2]);
  return true;
}

bool CColorSlider::CreateControl() {
  if (m_dialog == nullptr) return false;
  // The dialog fills a pointer of the derived type, which then goes into the base pointer.
  // Layout's cast back relies on this.
  C3DColorSliderControl* control = nullptr;
  m_dialog->AddColorSlider(kLinkId, m_left, m_top, m_right - m_left, m_bottom - m_top, kHotKey, false, &control,
                           m_layer, &m_renderItemId);
  m_control = control;
  return m_control != nullptr;
}

void CColorSlider::Layout() {
  if (m_control == nullptr) return;
  m_control->SetMargins(m_marginLeft, m_marginTop, m_marginRight, m_marginBottom);
  const int width = m_control->GetTrackWidth();
  m_colors.clear();
  if (width <= 0) {
    // An empty track has no strip: the thumb stays at its left end.
    m_control->SetThumbOffset(0);
    m_control->UpdateThumb();
    return;
  }
  // With the range equal to the track's width a value is a pixel offset, so the index of a colour
  // is also its place on the strip. This replaces any range read from the link.
  SetRange(0, width, 1);
  int index;
  if (m_algorithm == kSaturationRamp)
    index = BuildSaturationRamp(width);
  else if (m_algorithm == kValueRamp)
    index = BuildValueRamp(width);
  else
    index = BuildBrightnessSteps(width);
  static_cast<C3DColorSliderControl*>(m_control)->SetColors(m_colors);
  // Puts the thumb on the base colour, whose index the builder returned.
  SetValue(index);
}

// Each pixel to the left of the base colour is one level darker and each to the right one level
// lighter, in every channel. The base colour's place is chosen so that no more pixels than needed
// are spent beyond black or white. Returns that place.
int CColorSlider::BuildBrightnessSteps(int width) {
  if (width <= 0) {
    m_colors.clear();
    return 0;
  }
  m_colors.assign(static_cast<std::size_t>(width), CColorARGB());
  const int r = m_baseColor.r, g = m_baseColor.g, b = m_baseColor.b;
  const int hi = std::max({r, g, b});
  const int lo = std::min({r, g, b});
  const unsigned n = static_cast<unsigned>(width);
  const unsigned half = (n - 1) / 2;
  unsigned index;
  // A dark colour goes near the left: with width 200, half is 99, and a highest channel of 41
  // gives index 40, where pixel 0 still has 1 in it. For a highest channel of 0 the subtraction
  // wraps to a huge unsigned number, so this case is passed over.
  if (static_cast<unsigned>(hi - 1) < half)
    index = static_cast<unsigned>(hi - 1);
  else if (n - half - 1 <= static_cast<unsigned>(255 - lo))
    index = half;
  else
    index = static_cast<unsigned>(lo) + n - 256;
  index = std::min(index, n - 1);
  int cr = r, cg = g, cb = b;
  for (int i = static_cast<int>(index) - 1; i >= 0; --i) {
    // Channels stop at their limit one by one, so the differences between them shrink towards the
    // ends of the strip.
    cr = std::max(0, cr - 1);
    cg = std::max(0, cg - 1);
    cb = std::max(0, cb - 1);
    m_colors[static_cast<std::size_t>(i)] = SliderArgb(255, cr, cg, cb);
  }
  m_colors[index] = m_baseColor;
  // The upward walk starts again from the base colour, as the first loop has used up the working
  // copies.
  cr = r;
  cg = g;
  cb = b;
  for (unsigned i = index + 1; i < n; ++i) {
    cr = std::min(255, cr + 1);
    cg = std::min(255, cg + 1);
    cb = std::min(255, cb + 1);
    m_colors[i] = SliderArgb(255, cr, cg, cb);
  }
  return static_cast<int>(index);
}

int CColorSlider::BuildSaturationRamp(int width) { return BuildRamp(width, true); }
int CColorSlider::BuildValueRamp(int width) { return BuildRamp(width, false); }

// Varies saturation or value across the strip while the other two components keep the base
// colour's. Grey has hue 0 here, so its saturation ramp runs towards red.
int CColorSlider::BuildRamp(int width, bool saturation) {
  if (width <= 0) {
    m_colors.clear();
    return 0;
  }
  const int n = width;
  m_colors.assign(static_cast<std::size_t>(n), CColorARGB());
  float h = 0, s = 0, v = 0;
  RgbToHsv(m_baseColor.r, m_baseColor.g, m_baseColor.b, &h, &s, &v);
  // The base component measured in pixels: 0.75 on a width of 200 is 150.
  const int c = static_cast<int>(static_cast<float>(n) * (saturation ? s : v));
  const int half = (n - 1) / 2;
  const int k = n - half - 1;
  int index = half;
  // The index stays close to c but fits the strip: on 200 pixels half is 99 and k is 100, so 40
  // stays 40, 150 becomes 149 and 200 becomes 199.
  if (c < half)
    index = c;
  else if (c > k)
    index = half + (c - k);
  // Needed for odd widths at full component: on 201 pixels, 201 gives 100 + 101 = 201, one past
  // the end.
  index = std::clamp(index, 0, n - 1);
  for (int i = 0; i < n; ++i) {
    if (i == index) {
      // The base colour is stored as it is, because a trip through HSV loses accuracy: (255, 128,
      // 0) comes back with green 127.
      m_colors[static_cast<std::size_t>(i)] = m_baseColor;
      continue;
    }
    // Shifted by c - index so that the ramp passes through the base component at its index. With c
    // 150 and index 149 on 200 pixels, it runs from 0.005 to 1.
    const float fraction = static_cast<float>(i + c - index) / static_cast<float>(n);
    int r = 0, g = 0, b = 0;
    if (saturation)
      HsvToRgb(h, fraction, v, &r, &g, &b);
    else
      HsvToRgb(h, s, fraction, &r, &g, &b);
    m_colors[static_cast<std::size_t>(i)] = SliderArgb(255, r, g, b);
  }
  return index;
}

void CColorSlider::RgbToHsv(int red, int green, int blue, float* hue, float* saturation, float* value) {
  // This is 1/255, so channels become 0 to 1.
  constexpr float kScale = 0.003921569f;
  const float r = static_cast<float>(red) * kScale;
  const float g = static_cast<float>(green) * kScale;
  const float b = static_cast<float>(blue) * kScale;
  const float high = std::max({r, g, b});
  const float low = std::min({r, g, b});
  float h = 0.0f;
  if (high != low) {
    // With equal highest channels the order of the tests decides the formula, not the hue: yellow
    // uses the green one and gets 60 * (-1 + 2) = 60, as the red one would. Greys skip all this
    // and keep hue 0.
    if (g == high)
      h = 60.0f * ((b - r) / (high - low) + 2.0f);
    else if (b == high)
      h = 60.0f * ((r - g) / (high - low) + 4.0f);
    else
      h = 60.0f * (g - b) / (high - low) + (g < b ? 360.0f : 0.0f);
  }
  // Whole degrees from 0 to 359; the remainder also catches a red that rounds up to 360.
  if (hue != nullptr) *hue = static_cast<float>(static_cast<int>(h) % 360);
  // Black would divide by zero, so its saturation is 0.
  if (saturation != nullptr) *saturation = high == 0.0f ? 0.0f : 1.0f - low / high;
  if (value != nullptr) *value = high;
}

// Splits the hue into six sectors of 60 degrees and blends within one: p is the lowest channel, q
// falls and t rises across the sector. Hue 30 at full saturation and value is sector 0 with f 0.5,
// giving (255, 127, 0).
void CColorSlider::HsvToRgb(float hue, float saturation, float value, int* red, int* green, int* blue) {
  const float x = hue * 0.016666668f;
  const int i = std::abs(static_cast<int>(x)) % 6;
  // Taken from the wrapped sector, so the hue must be below 360, as RgbToHsv delivers it.
  const float f = x - static_cast<float>(i);
  const float p = value * (1.0f - saturation);
  const float q = value * (1.0f - saturation * f);
  const float t = value * (1.0f - saturation * (1.0f - f));
  float rgb[3];
  switch (i) {
    case 0: rgb[0] = value; rgb[1] = t; rgb[2] = p; break;
    case 1: rgb[0] = q; rgb[1] = value; rgb[2] = p; break;
    case 2: rgb[0] = p; rgb[1] = value; rgb[2] = t; break;
    case 3: rgb[0] = p; rgb[1] = q; rgb[2] = value; break;
    case 4: rgb[0] = t; rgb[1] = p; rgb[2] = value; break;
    default: rgb[0] = value; rgb[1] = p; rgb[2] = q; break;
  }
  int* out[3] = {red, green, blue};
  // Truncates instead of rounding; the cap holds a value that float error pushed just above 1.
  for (int c = 0; c < 3; ++c)
    if (out[c] != nullptr) *out[c] = std::min(255, static_cast<int>(rgb[c] * 255.0f));
}

}  // namespace IF3D
