/*
 * Checks the arithmetic that turns Direct3D format codes into sizes and counts: bytes per vertex,
 * vertices per draw and levels per mipmap chain. The functions are called directly with no device,
 * and input that has no meaning is expected to give 0.
 */
#include "platform/d3d8/format.h"

#include <gtest/gtest.h>

namespace {

using plat::d3d8::FullChainLevels;
using plat::d3d8::FvfVertexSize;
using plat::d3d8::VertexCountOf;

// Sizes add up by component: 0x152 is 12 for position, 12 for normal, 4 for diffuse and 8 for one
// coordinate pair, 36 in all.
TEST(VertexFormat, SizesOfTheEnginesVertexKinds) {
  struct Case {
    DWORD fvf;
    UINT bytes;
  } cases[] = {
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20},                                    // 0x44, screen colour
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 28},                       // 0x52
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, 36},         // 0x152
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2, 44},         // 0x252
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28},                      // 0x144
      {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16},                                       // 0x42, lines
      {D3DFVF_XYZB2 | D3DFVF_SPECULAR | D3DFVF_PSIZE, 28},                     // blend weights
      {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1), 12 + 12 + 4},
      {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0), 28},
      {D3DFVF_DIFFUSE, 0},                          // no position
      {D3DFVF_XYZ | D3DFVF_RESERVED0, 0},           // a shader handle
      {D3DFVF_XYZ | 0x900, 0},                      // nine coordinate sets
  };
  for (const Case& c : cases) EXPECT_EQ(FvfVertexSize(c.fvf), c.bytes) << std::hex << c.fvf;
}

// For n primitives the counts are n, 2n, n + 1, 3n, n + 2 and n + 2 in the order below.
TEST(VertexFormat, VerticesReadByEachPrimitiveType) {
  EXPECT_EQ(VertexCountOf(D3DPT_POINTLIST, 5), 5u);
  EXPECT_EQ(VertexCountOf(D3DPT_LINELIST, 5), 10u);
  EXPECT_EQ(VertexCountOf(D3DPT_LINESTRIP, 5), 6u);
  EXPECT_EQ(VertexCountOf(D3DPT_TRIANGLELIST, 5), 15u);
  EXPECT_EQ(VertexCountOf(D3DPT_TRIANGLESTRIP, 2), 4u);
  EXPECT_EQ(VertexCountOf(D3DPT_TRIANGLEFAN, 2), 4u);
  EXPECT_EQ(VertexCountOf(static_cast<D3DPRIMITIVETYPE>(0), 2), 0u);
}

// The longer side decides, halving with rounding down: 640, 320, 160, 80, 40, 20, 10, 5, 2, 1
// makes ten levels.
TEST(TextureFormat, FullChainsRunDownToOneTexel) {
  EXPECT_EQ(FullChainLevels(1, 1), 1u);
  EXPECT_EQ(FullChainLevels(512, 512), 10u);
  EXPECT_EQ(FullChainLevels(1024, 512), 11u);
  EXPECT_EQ(FullChainLevels(1, 256), 9u);
  EXPECT_EQ(FullChainLevels(640, 480), 10u);
}

}  // namespace
