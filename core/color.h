// A colour kept in three forms held in step: bytes, floats (byte / 255) and the packed value
// a<<24 | r<<16 | g<<8 | b.
#pragma once

#include <cstdint>

class CColorARGB {
public:
  std::uint8_t a = 0, r = 0, g = 0, b = 0;
  float fa = 0.0f, fr = 0.0f, fg = 0.0f, fb = 0.0f;
  std::uint32_t argb = 0;

  // Keeps the low 8 bits of each argument.
  void Set(int a_, int r_, int g_, int b_);
  void SetAlpha(int a_);
  void SetARGB(std::uint32_t v);
  // Bytes from the floats: float × 255 truncated toward zero, low 8 bits, no clamping.
  void UpdateFromFloats();

private:
  void Pack();
  void FloatsFromBytes();
};
