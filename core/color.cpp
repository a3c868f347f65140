/*
 * Keeps a colour's three forms in step: four bytes, four floats and one packed word. Each setter
 * starts from one form and derives the others.
 */
#include "core/color.h"

#include <cmath>

namespace {

constexpr float kByteToFloat = 0.003921569f;  // the float nearest 1/255

// Truncates, then wraps instead of clamping: 0.5 gives 127, 2.0 gives 510 and so 254, -1.0 gives
// -255 and so 1. Infinities and NaN give 0.
std::uint8_t LowByteOfTruncated(float f) {
  const double v = std::trunc(static_cast<double>(f) * 255.0);
  if (!std::isfinite(v)) return 0;
  // Low 8 bits of the two's complement integer, for any magnitude and sign.
  double low = std::fmod(v, 256.0);
  if (low < 0) low += 256.0;
  return static_cast<std::uint8_t>(low);
}

}  // namespace

void CColorARGB::Pack() {
  argb = static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
         static_cast<std::uint32_t>(g) << 8 | b;
}

void CColorARGB::FloatsFromBytes() {
  fa = a * kByteToFloat;
  fr = r * kByteToFloat;
  fg = g * kByteToFloat;
  fb = b * kByteToFloat;
}

void CColorARGB::Set(int a_, int r_, int g_, int b_) {
  a = static_cast<std::uint8_t>(a_);
  r = static_cast<std::uint8_t>(r_);
  g = static_cast<std::uint8_t>(g_);
  b = static_cast<std::uint8_t>(b_);
  FloatsFromBytes();
  Pack();
}

void CColorARGB::SetAlpha(int a_) {
  a = static_cast<std::uint8_t>(a_);
  fa = a * kByteToFloat;
  Pack();
}

void CColorARGB::SetARGB(std::uint32_t v) {
  argb = v;
  a = static_cast<std::uint8_t>(v >> 24);
  r = static_cast<std::uint8_t>(v >> 16);
  g = static_cast<std::uint8_t>(v >> 8);
  b = static_cast<std::uint8_t>(v);
  FloatsFromBytes();
}

// The floats keep their exact values, so they may be finer than the bytes derived from them.
void CColorARGB::UpdateFromFloats() {
  a = LowByteOfTruncated(fa);
  r = LowByteOfTruncated(fr);
  g = LowByteOfTruncated(fg);
  b = LowByteOfTruncated(fb);
  Pack();
}
