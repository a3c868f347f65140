// The tab control of the 2D web view. The program's one instance is a global built at start-up.
#pragma once

namespace Gdiplus {
class Bitmap;
class Image;
}  // namespace Gdiplus

class CWebTabWindowCtrl {
public:
  // The four numbers of the tab's layout, kept as given: x, y, width, height.
  constexpr CWebTabWindowCtrl(int value1, int value2, int value3, int value4)
      : m_values{value1, value2, value3, value4} {}
  virtual ~CWebTabWindowCtrl();

  // 0 to 3: the numbers in the order given.
  constexpr int GetValue(int index) const { return m_values[index]; }

  // The tab's picture of the page (owned from here on; null drops it) and whether it shows.
  void SetPicture(Gdiplus::Image* picture);
  void SetShown(bool shown) { m_shown = shown; }
  // Paints the picture onto the white canvas, scaled to fit and centred.
  void DoPaint();
  Gdiplus::Bitmap* Canvas() const { return m_canvas; }

private:
  int m_values[4];
  Gdiplus::Image* m_picture = nullptr;
  Gdiplus::Bitmap* m_canvas = nullptr;
  bool m_shown = false;
};

// Constant-initialised, so it is ready for any static initialiser.
extern CWebTabWindowCtrl g_webTabWindowCtrl;
