// C3DProgressBar: the drawn part of an in-scene progress display: a strip of its face texture
// from the left edge, as wide in texels as the fraction of the full strip, and an optional
// caption. Its colours fade towards the state instead of jumping. User-interface thread only.
#pragma once

#include "if3d/control.h"
#include "platform/text/cstring.h"

class C3DProgressBar : public C3DInterfaceControl {
public:
  explicit C3DProgressBar(C3DInterfaceDialog* dialog);
  ~C3DProgressBar() override = default;

  HRESULT FrameMove(IDirect3DDevice8* device, float elapsed) override;
  HRESULT Render(IDirect3DDevice8* device) override;
  void ApplyHiddenColors() override;

  int SetText(const CString& text) {
    m_caption = text;
    return 0;
  }
  void SetTextRect(int x, int y, int width, int height) { m_captionRect = RECT{x, y, x + width, y + height}; }
  // Values outside 0 to 1 are ignored. The first accepted call records face 0's source rectangle
  // as the full strip.
  void SetFraction(float fraction);

  float GetFraction() const { return m_fraction; }
  const CString& GetCaption() const { return m_caption; }
  const RECT& GetCaptionRect() const { return m_captionRect; }
  const RECT& GetFullSourceRect() const { return m_fullSource; }
  const RECT& GetFillRect() const { return m_fillRect; }

private:
  float m_fraction = 0.0f;
  CString m_caption;
  RECT m_captionRect{0, 0, 0, 0};
  bool m_firstFraction = true;
  RECT m_fullSource{0, 0, 0, 0};
  RECT m_fillRect{0, 0, 0, 0};
};
