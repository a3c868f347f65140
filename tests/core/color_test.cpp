/*
 * Checks that a colour's packed value, its integer channels and its floats agree: Set, SetARGB and
 * SetAlpha take integers and the floats follow, while UpdateFromFloats rebuilds the integer side
 * from floats the caller wrote directly.
 */
#include "core/color.h"

#include <gtest/gtest.h>

namespace {

TEST(Color, StartsZero) {
  const CColorARGB c;
  EXPECT_EQ(c.argb, 0u);
  EXPECT_EQ(c.a | c.r | c.g | c.b, 0);
  EXPECT_EQ(c.fa + c.fr + c.fg + c.fb, 0.0f);
}

TEST(Color, SetKeepsTheThreeFormsInStep) {
  struct {
    int a, r, g, b;
    std::uint32_t argb;
  } cases[] = {
      {255, 255, 0, 0, 0xFFFF0000u},
      {0x12, 0x34, 0x56, 0x78, 0x12345678u},
      {256 + 1, -1, 0x1FF, 512, 0x01FFFF00u},  // low 8 bits of each argument
  };
  for (const auto& t : cases) {
    CColorARGB c;
    c.Set(t.a, t.r, t.g, t.b);
    EXPECT_EQ(c.argb, t.argb) << std::hex << t.argb;
    EXPECT_NEAR(c.fa, (t.argb >> 24) / 255.0f, 1e-6f);
    EXPECT_NEAR(c.fr, ((t.argb >> 16) & 0xFF) / 255.0f, 1e-6f);
    EXPECT_NEAR(c.fg, ((t.argb >> 8) & 0xFF) / 255.0f, 1e-6f);
    EXPECT_NEAR(c.fb, (t.argb & 0xFF) / 255.0f, 1e-6f);

    CColorARGB packed;
    packed.SetARGB(t.argb);
    EXPECT_EQ(packed.a, c.a);
    EXPECT_EQ(packed.r, c.r);
    EXPECT_EQ(packed.g, c.g);
    EXPECT_EQ(packed.b, c.b);
    EXPECT_EQ(packed.fr, c.fr);
  }
  CColorARGB red;
  red.Set(255, 255, 0, 0);
  EXPECT_NEAR(red.fa, 1.0f, 1e-6f);
  EXPECT_NEAR(red.fr, 1.0f, 1e-6f);

  // Only the top byte changes, 0xFFFF0000 to 0x80FF0000, and fa follows it.
  red.SetAlpha(0x80);
  EXPECT_EQ(red.argb, 0x80FF0000u);
  EXPECT_NEAR(red.fa, 128 / 255.0f, 1e-6f);
}

TEST(Color, UpdateFromFloatsTruncatesWithoutClamping) {
  struct {
    float f;
    int byte;
  } cases[] = {
      {0.5f, 127},  // 127.5 truncated
      {1.0f, 255},
      {0.0f, 0},
      {1.5f, 382 & 0xFF},
      {-0.5f, (-127) & 0xFF},
      {100.0f, 25500 & 0xFF},
  };
  for (const auto& t : cases) {
    CColorARGB c;
    c.fr = t.f;
    c.fa = 1.0f;
    // Each float is scaled by 255, truncated toward zero and cut to 8 bits: 1.5 gives 382.5, then
    // 382, then 126; -0.5 gives -127, which is 129 as a byte.
    c.UpdateFromFloats();
    EXPECT_EQ(c.r, t.byte) << t.f;
    EXPECT_EQ(c.argb, 0xFF000000u | std::uint32_t(t.byte) << 16) << t.f;
    EXPECT_EQ(c.fr, t.f);  // the floats stay
  }
}

}  // namespace
