#include "platform/ui/paint.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/wingdi.h"

namespace plat::ui {

HFONT UiFont(bool bold) {
  static HFONT regular = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"MS Shell Dlg");
  static HFONT heavy = CreateFontW(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"MS Shell Dlg");
  return bold ? heavy : regular;
}

std::wstring StripMnemonic(const std::wstring& text, wchar_t* mnemonic) {
  std::wstring out;
  if (mnemonic) *mnemonic = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != L'&' && mnemonic && !*mnemonic) *mnemonic = text[i];
    }
    // A tab separates an accelerator's text, shown right-aligned; here it is one space.
    out.push_back(text[i] == L'\t' ? L' ' : text[i]);
  }
  return out;
}

SIZE MeasureText(const std::wstring& text, bool bold) {
  const std::wstring shown = StripMnemonic(text);
  SIZE size{0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return size;
  HGDIOBJ old = SelectObject(dc, UiFont(bold));
  GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return size;
}

void DrawRuns(DWORD* pixels, int width, int height, const RECT& box, const std::vector<TextRun>& runs) {
  const RECT r{std::max<LONG>(0, box.left), std::max<LONG>(0, box.top), std::min<LONG>(width, box.right),
               std::min<LONG>(height, box.bottom)};
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0 || runs.empty()) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, 0, &bits, nullptr, 0) : nullptr;
  if (!bitmap || !bits) {
    if (dc) DeleteDC(dc);
    return;
  }
  auto* dib = static_cast<DWORD*>(bits);
  for (int y = 0; y < h; ++y)
    std::memcpy(dib + static_cast<std::size_t>(y) * w, pixels + static_cast<std::size_t>(r.top + y) * width + r.left,
                static_cast<std::size_t>(w) * 4);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  SetBkMode(dc, TRANSPARENT);
  for (const TextRun& run : runs) {
    HGDIOBJ oldFont = SelectObject(dc, UiFont(run.bold));
    SetTextColor(dc, run.colour);
    const std::wstring shown = StripMnemonic(run.text);
    TextOutW(dc, run.x - (r.left - box.left), run.y - (r.top - box.top), shown.c_str(), static_cast<int>(shown.size()));
    SelectObject(dc, oldFont);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels[static_cast<std::size_t>(r.top + y) * width + r.left + x] = dib[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF;
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace plat::ui
