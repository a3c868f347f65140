/*
 * Text helpers over GDI: they measure, wrap and draw interface text, the last into a caller's
 * 32-bit pixel buffer. MeasureText and DrawRuns both pass text through StripMnemonic and select
 * UiFont, so a measured size matches what is drawn. WrapText instead uses the font already
 * selected in the caller's DC and counts ampersands as ordinary characters.
 */
#include "platform/ui/paint.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/wingdi.h"

namespace plat::ui {

// Both fonts are created on the first call and shared by all later ones, so callers must not
// delete them. A negative height asks for character height, not cell height.
HFONT UiFont(bool bold) {
  static HFONT regular = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"MS Shell Dlg");
  static HFONT heavy = CreateFontW(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"MS Shell Dlg");
  return bold ? heavy : regular;
}

// An ampersand is dropped and the character after it kept, so a doubled one shows once and a lone
// one at the end stays. The first marked character is the mnemonic: "Save && E&xit" gives "Save &
// Exit" and x.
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

namespace {

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// How many characters of `word` from `from` fit `width`: at least one, so wrapping ends.
std::size_t FittingPart(HDC dc, const std::wstring& word, std::size_t from, int width) {
  std::size_t n = 1;
  while (from + n < word.size() && TextWidth(dc, word.substr(from, n + 1)) <= width) ++n;
  if (from + n >= word.size()) return n;
  // A path breaks after a separator when one lies in the part that fits.
  for (std::size_t k = n; k > 1; --k)
    if (word[from + k - 1] == L'/' || word[from + k - 1] == L'\\') return k;
  return n;
}

// Fills lines greedily, splitting only words wider than a whole line. If ten characters fit, "open
// C:\dir\file" gives "open", then "C:\dir\" cut after its separator, and "file" starts a line that
// later words may join.
void WrapParagraph(HDC dc, const std::wstring& paragraph, int width, std::vector<std::wstring>& lines) {
  std::wstring line;
  std::size_t at = 0;
  while (at < paragraph.size()) {
    std::size_t end = paragraph.find(L' ', at);
    if (end == std::wstring::npos) end = paragraph.size();
    const std::wstring word = paragraph.substr(at, end - at);
    const std::wstring joined = line.empty() ? word : line + L' ' + word;
    if (TextWidth(dc, joined) <= width) {
      line = joined;
    } else {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      std::size_t from = 0;
      while (from < word.size() && TextWidth(dc, word.substr(from)) > width) {
        const std::size_t n = FittingPart(dc, word, from, width);
        lines.push_back(word.substr(from, n));
        from += n;
      }
      line = word.substr(from);
    }
    at = end + 1;
  }
  // Runs for an empty paragraph too, so blank lines in the text survive as empty lines.
  lines.push_back(line);
}

}  // namespace

std::vector<std::wstring> WrapText(HDC dc, const std::wstring& text, int width) {
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(L'\n', start);
    std::wstring paragraph = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    // Handles CRLF text: the search stops at the line feed, which leaves the carriage return at
    // the end of the paragraph.
    if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.pop_back();
    WrapParagraph(dc, paragraph, std::max(1, width), lines);
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return lines;
}

// Copies the visible part of the box into a temporary bitmap, draws the runs there and copies the
// result back. Run positions are relative to the box's own corner, even where the box is clipped.
void DrawRuns(DWORD* pixels, int width, int height, const RECT& box, const std::vector<TextRun>& runs) {
  const RECT r{std::max<LONG>(0, box.left), std::max<LONG>(0, box.top), std::min<LONG>(width, box.right),
               std::min<LONG>(height, box.bottom)};
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0 || runs.empty()) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // A negative height makes the bitmap top-down, so its rows run in the same order as the
  // buffer's.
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
  // The existing pixels go in first because the text is drawn with a transparent background and
  // the whole area is copied back.
  for (int y = 0; y < h; ++y)
    std::memcpy(dib + static_cast<std::size_t>(y) * w, pixels + static_cast<std::size_t>(r.top + y) * width + r.left,
                static_cast<std::size_t>(w) * 4);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  SetBkMode(dc, TRANSPARENT);
  for (const TextRun& run : runs) {
    HGDIOBJ oldFont = SelectObject(dc, UiFont(run.bold));
    SetTextColor(dc, run.colour);
    const std::wstring shown = StripMnemonic(run.text);
    // Shifts by what clipping cut off: with the box's left at -5, the bitmap starts at 0 and a run
    // at x 8 lands at 3.
    TextOutW(dc, run.x - (r.left - box.left), run.y - (r.top - box.top), shown.c_str(), static_cast<int>(shown.size()));
    SelectObject(dc, oldFont);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels[static_cast<std::size_t>(r.top + y) * width + r.left + x] = dib[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF;
  // The bitmap must be out of the DC before it can be deleted.
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace plat::ui
