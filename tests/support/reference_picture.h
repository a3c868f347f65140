// Compares a drawn picture with a reference PNG of tests/fixtures. This run's picture is written
// under the build folder's test-pictures/ first, so a changed look can be inspected and, when it
// is right, copied over the reference. Header-only: only suites that link the PNG code include it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/d3d8/png_file.h"
#include "tests/support/test_support.h"

namespace vektest {

// Every channel within `tolerance` of the reference `folder`/`name`, but for at most `outliers`
// pixels.
inline ::testing::AssertionResult MatchesReferencePicture(const plat::d3d8::RgbaImage& image, const std::string& folder,
                                                          const std::string& name, int tolerance,
                                                          std::size_t outliers) {
  const std::filesystem::path actual = BinaryDir() / "test-pictures" / folder / name;
  std::filesystem::create_directories(actual.parent_path());
  if (!plat::d3d8::WritePng(actual.string(), image)) return ::testing::AssertionFailure() << "cannot write " << actual;
  plat::d3d8::RgbaImage reference;
  if (!plat::d3d8::ReadPng(FixturePath(folder + "/" + name).string(), &reference))
    return ::testing::AssertionFailure() << "no reference " << name << "; this run's picture is " << actual;
  if (reference.width != image.width || reference.height != image.height)
    return ::testing::AssertionFailure() << "size differs from the reference";
  std::size_t off = 0;
  for (std::size_t p = 0; p + 3 < image.pixels.size(); p += 4) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (std::abs(static_cast<int>(image.pixels[p + c]) - static_cast<int>(reference.pixels[p + c])) > tolerance) {
        ++off;
        break;
      }
    }
  }
  if (off > outliers) return ::testing::AssertionFailure() << off << " pixels differ (picture: " << actual << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace vektest
