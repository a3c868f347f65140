// Pictures of the 2D interface compared with small reference PNGs under tests/fixtures/dialogs.
// VEK_UPDATE_REFERENCES=1 writes the references anew (look at them before committing).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gdi/gdiplus.h"
#include "platform/image/image.h"
#include "tests/support/test_support.h"

namespace vektest {

// Matches when every channel of every pixel is within `tolerance`, except at most `outliers` pixels.
inline void ExpectMatchesDialogReference(Gdiplus::Bitmap& b, const std::string& name, int tolerance, int outliers) {
  const std::filesystem::path reference = SourceDir() / "tests/fixtures/dialogs" / name;
  if (std::getenv("VEK_UPDATE_REFERENCES")) {
    std::unique_ptr<Gdiplus::Image> copy(b.Clone());
    ASSERT_EQ(copy->Save(reference.wstring().c_str(), &Gdiplus::CLSID_VekPngEncoder), Gdiplus::Ok);
  }
  plat::image::Picture picture;
  ASSERT_EQ(plat::image::DecodeFile(reference.string(), &picture), plat::image::Error::None) << reference;
  ASSERT_EQ(picture.width, b.GetWidth());
  ASSERT_EQ(picture.height, b.GetHeight());
  int bad = 0;
  for (UINT y = 0; y < picture.height; ++y)
    for (UINT x = 0; x < picture.width; ++x) {
      const BYTE* p = picture.bgra.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
      Gdiplus::Color c;
      b.GetPixel(static_cast<INT>(x), static_cast<INT>(y), &c);
      const Gdiplus::ARGB q = c.GetValue();
      bool off = false;
      for (int k = 0; k < 4; ++k) off = off || std::abs(int(p[k]) - int((q >> (8 * k)) & 0xFF)) > tolerance;
      bad += off ? 1 : 0;
    }
  EXPECT_LE(bad, outliers) << name;
}

}  // namespace vektest
