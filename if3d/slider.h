// Sliders of the in-scene interfaces: a horizontal track with a thumb that a click moves.
// C3DSliderControl and C3DColorSliderControl are the controls the dialog owns and draws; the
// colour slider's track shows a strip of colours around a base colour. IF3D::CSlider and
// IF3D::CColorSlider build them from a trigger link: parameters, images, thumb placement.
// Value arithmetic runs in 64 bits, so large ranges do not overflow. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "core/color.h"
#include "if3d/control.h"

namespace Gdiplus {
class Bitmap;
}  // namespace Gdiplus

namespace IFD {
class CLink;
}  // namespace IFD

class C3DSliderControl : public C3DInterfaceControl {
public:
  explicit C3DSliderControl(C3DInterfaceDialog* dialog);
  ~C3DSliderControl() override = default;

  HRESULT Render(IDirect3DDevice8* device) override;
  bool OnMouse(UINT message, int x, int y, WPARAM wParam, LPARAM lParam) override;
  HRESULT Relayout() override;

  virtual void SetMargins(int left, int top, int right, int bottom);
  void SetThumbFace(const C3DInterfaceFace& face, int width, int height);
  void UpdateThumb();

  void SetThumbOffset(int offset) { m_thumbOffset = offset; }
  int GetThumbOffset() const { return m_thumbOffset; }
  int GetTrackWidth() const { return m_trackRect.right - m_trackRect.left; }
  const RECT& GetTrackRect() const { return m_trackRect; }
  const RECT& GetThumbRect() const { return m_thumbRect; }
  C3DInterfaceFace* GetThumbFace() const { return m_thumbFace.get(); }

protected:
  // Between face 0 and the thumb; the colour slider's strip.
  virtual void RenderTrack(IDirect3DDevice8* /*device*/) {}

  std::unique_ptr<C3DInterfaceFace> m_thumbFace;
  RECT m_trackRect{0, 0, 0, 0};
  int m_thumbOffset = 0;
  RECT m_thumbRect{0, 0, 0, 0};
  int m_thumbWidth = 0;
  int m_thumbHeight = 0;
  bool m_trackSet = false;
};

class C3DColorSliderControl : public C3DSliderControl {
public:
  explicit C3DColorSliderControl(C3DInterfaceDialog* dialog);
  // Takes its gradient material out of the interface material manager.
  ~C3DColorSliderControl() override;

  void SetMargins(int left, int top, int right, int bottom) override;
  void SetColors(const std::vector<CColorARGB>& colours);
  void BuildGradient();
  // Columns 0 to min(colours, track width) − 1 in the strip's colours, the rest transparent, in a
  // power-of-two bitmap (at least 2) around the track. False for an empty track or strip.
  bool MakeGradientBitmap(std::unique_ptr<Gdiplus::Bitmap>* bitmap) const;

  const std::vector<CColorARGB>& GetColors() const { return m_colors; }
  C3DInterfaceFace* GetGradientFace() const { return m_gradientFace.get(); }
  std::uint32_t GetGradientMaterialId() const { return m_gradientMaterialId; }

protected:
  void RenderTrack(IDirect3DDevice8* device) override;

private:
  std::vector<CColorARGB> m_colors;
  std::unique_ptr<C3DInterfaceFace> m_gradientFace;
  std::uint32_t m_gradientMaterialId = 0;
};

namespace IF3D {

class CImage;

class CSlider {
public:
  static constexpr std::int32_t kLinkId = 10001;
  static constexpr std::uint32_t kHotKey = 49;
  // FindParamIndex's answer for an unknown name.
  static constexpr int kNoParam = 10;

  CSlider() = default;
  virtual ~CSlider();
  CSlider(const CSlider&) = delete;
  CSlider& operator=(const CSlider&) = delete;

  // False at the first failing step: equal minimum and maximum, a named image or its face missing,
  // or no control.
  bool Init(C3DInterfaceDialog* dialog, std::uint32_t interfaceId, const boost::shared_ptr<IFD::CLink>& link, int x,
            int y, int width, int height);
  virtual bool CreateControl();
  virtual bool ParseParams(const boost::shared_ptr<IFD::CLink>& link);
  virtual bool LoadImages();
  virtual void ApplyImages();
  virtual void Layout();
  bool ValidateRange();
  // The previous range stays when the new one is empty.
  bool SetRange(std::int32_t minimum, std::int32_t maximum, std::int32_t step);
  void SetValue(std::int64_t value);
  void UpdateValueFromThumb();
  static int FindParamIndex(const std::wstring& name);

  C3DSliderControl* GetControl() const { return m_control; }
  std::int32_t GetValue() const { return m_current; }
  std::int32_t GetMinimum() const { return m_minimum; }
  std::int32_t GetMaximum() const { return m_maximum; }
  std::int32_t GetStep() const { return m_step; }
  bool IsReversed() const { return m_reversed; }
  std::uint32_t GetRenderItemId() const { return m_renderItemId; }
  std::uint32_t GetLayer() const { return m_layer; }

protected:
  // Into the current range (from maximum up to minimum when reversed).
  std::int64_t ClampValue(std::int64_t value) const;

  C3DSliderControl* m_control = nullptr;
  C3DInterfaceDialog* m_dialog = nullptr;
  int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
  std::uint32_t m_renderItemId = 0;
  std::uint32_t m_layer = 0;
  std::uint32_t m_interfaceId = 0;
  std::uint32_t m_backgroundImageId = 0;
  std::uint32_t m_positionImageId = 0;
  int m_marginLeft = 0, m_marginTop = 0, m_marginRight = 0, m_marginBottom = 0;
  CImage* m_backgroundImage = nullptr;
  CImage* m_positionImage = nullptr;
  C3DInterfaceFace* m_backgroundFace = nullptr;
  C3DInterfaceFace* m_positionFace = nullptr;
  std::int32_t m_minimum = 0;
  std::int32_t m_maximum = 100;
  std::int32_t m_current = 50;
  std::int32_t m_step = 1;
  bool m_reversed = false;
  std::int64_t m_range = 0;
};

class CColorSlider : public CSlider {
public:
  enum Algorithm : std::int32_t { kBrightnessSteps = 0, kSaturationRamp = 1, kValueRamp = 2 };
  static constexpr int kNoColorParam = 4;

  CColorSlider();
  ~CColorSlider() override = default;

  bool Init(C3DInterfaceDialog* dialog, std::uint32_t interfaceId, const boost::shared_ptr<IFD::CLink>& link, int x,
            int y, int width, int height);
  bool CreateControl() override;
  bool ParseParams(const boost::shared_ptr<IFD::CLink>& link) override;
  void Layout() override;
  static int FindColorParamIndex(const std::wstring& name);

  // Each fills the strip for a track `width` wide and returns the base colour's index.
  int BuildBrightnessSteps(int width);
  int BuildSaturationRamp(int width);
  int BuildValueRamp(int width);
  // Hue in whole degrees 0 to 359; saturation and value 0 to 1.
  static void RgbToHsv(int red, int green, int blue, float* hue, float* saturation, float* value);
  static void HsvToRgb(float hue, float saturation, float value, int* red, int* green, int* blue);

  const CColorARGB& GetBaseColor() const { return m_baseColor; }
  std::int32_t GetAlgorithm() const { return m_algorithm; }
  const std::vector<CColorARGB>& GetColors() const { return m_colors; }

private:
  int BuildRamp(int width, bool saturation);

  CColorARGB m_baseColor;
  std::int32_t m_algorithm = kBrightnessSteps;
  std::vector<CColorARGB> m_colors;
};

}  // namespace IF3D
