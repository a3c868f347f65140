/*
 * Feeds shader text to D3DXAssembleShader and checks the vertex shader tokens, the constant
 * declaration and the error text that come back. Assemble makes the call with every output buffer
 * requested, copies the buffers into an Assembled and releases them, so the tests compare plain
 * vectors and strings. The good text is held against a token list written by hand, the bad ones
 * against the start of each error line. The last test calls the function directly, since Assemble
 * cannot pass null arguments or show a null buffer.
 */
#include "platform/d3dx/d3dx8shader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8caps.h"
#include "platform/d3dx/d3dx8tex.h"
#include "tests/platform/d3d8/shader_tokens.h"

namespace {

using namespace shadertokens;

struct Assembled {
  HRESULT hr = E_FAIL;
  std::vector<DWORD> tokens;
  std::vector<DWORD> constants;
  std::string errors;
};

Assembled Assemble(const std::string& text) {
  Assembled out;
  ID3DXBuffer* constants = nullptr;
  ID3DXBuffer* tokens = nullptr;
  ID3DXBuffer* errors = nullptr;
  out.hr = D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), 0, &constants, &tokens, &errors);
  // GetBufferSize counts bytes, so a quarter of it is the number of DWORDs. The lambda also
  // releases the buffer: call it once per buffer and do not use the pointer afterwards.
  const auto words = [](ID3DXBuffer* buffer) {
    std::vector<DWORD> result(buffer->GetBufferSize() / 4);
    std::memcpy(result.data(), buffer->GetBufferPointer(), result.size() * 4);
    buffer->Release();
    return result;
  };
  if (tokens != nullptr) out.tokens = words(tokens);
  if (constants != nullptr) out.constants = words(constants);
  if (errors != nullptr) {
    // Copied as a zero-terminated string, which must happen before Release gives up the memory.
    out.errors = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  return out;
}

TEST(AssembleShader, GoodTextGivesTheHandWrittenTokens) {
  // The text also varies the syntax: both comment styles, an upper-case MOV and one line ending in
  // \r\n.
  const Assembled a = Assemble(
      "; the textured transform\n"
      "vs.1.1\n"
      "def c10, 1.0, 0.5, -2, 0   // a constant for the declaration\n"
      "m4x4 oPos, v0, c0\n"
      "MOV oD0, v5\n"
      "mov oT0.xy, v7\r\n"
      "mad r1.xz, -r0.x, c[a0.x + 4], v1.zwyx\n"
      "mov a0.x, r1.y\n"
      "dp3 oFog.x, r2.xy, c[a0.x]\n");
  ASSERT_EQ(a.hr, D3D_OK) << a.errors;
  // The def adds no token here; it comes back in the constants. Mask bits are x=1, y=2, z=4, w=8,
  // so .xz is 0x5. A swizzle has two bits per component, the first lowest: zwyx is 2 + 3*4 + 1*16
  // + 0*64 = 0x1E. A short swizzle repeats its last component, so .xy reads as xyyy.
  const std::vector<DWORD> expected = {
      kVs11,
      D3DSIO_M4x4, OPos(), V(0), C(0),
      D3DSIO_MOV, OD(0), V(5),
      D3DSIO_MOV, Dst(D3DSPR_TEXCRDOUT, 0, 0x3), V(7),
      D3DSIO_MAD, Dst(D3DSPR_TEMP, 1, 0x5), Src(D3DSPR_TEMP, 0, 0x00, true), Src(D3DSPR_CONST, 4, 0xE4, false, true),
      Src(D3DSPR_INPUT, 1, 0x1E),  // z w y x = 2 3 1 0
      D3DSIO_MOV, Dst(D3DSPR_ADDR, 0, 0x1), Src(D3DSPR_TEMP, 1, 0x55),
      D3DSIO_DP3, Dst(D3DSPR_RASTOUT, D3DSRO_FOG, 0x1), Src(D3DSPR_TEMP, 2, 0x54),  // x y y y
      Src(D3DSPR_CONST, 0, 0xE4, false, true),
      kEnd};
  EXPECT_EQ(a.tokens, expected);
  EXPECT_EQ(a.tokens.front(), 0xFFFE0101u);
  EXPECT_EQ(a.tokens.back(), 0x0000FFFFu);
  EXPECT_EQ(a.constants, (std::vector<DWORD>{D3DVSD_CONST(10, 1), std::bit_cast<DWORD>(1.0f),
                                             std::bit_cast<DWORD>(0.5f), std::bit_cast<DWORD>(-2.0f), 0u}));
  EXPECT_TRUE(a.errors.empty());
}

TEST(AssembleShader, EachMistakeIsOneLineNamingItsLine) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> errors;  // each the start of a line of the error text
  };
  const Case cases[] = {
      {"unknown instruction on line 3", "vs.1.1\nmov oPos, v0\nfoo r0, r1\n", {"line 3: unknown instruction \"foo\""}},
      {"r12", "vs.1.1\n\nmov r12, v0\n", {"line 3: register r12 does not exist"}},
      {"two constant registers", "vs.1.1\n// two\nadd r0, c0, c1\n", {"line 3: more than one constant register"}},
      {"no vs.1.1", "mov oPos, v0\n", {"line 1: the shader does not begin with vs.1.1"}},
      {"empty text", "", {"line 1: the shader does not begin with vs.1.1"}},
      {"all mistakes, in order", "vs.1.1\nmov oPos\nmov oD0, v5.q\nm4x4 oPos, v0, c94\ndef c1, 1, 2, x, 4\nmov a0.x, c[a0.x]\nmov c0, v0\n",
       {"line 2: mov takes 2 operands", "line 3: swizzle", "line 4: matrix rows", "line 5: def takes four numbers",
        "line 7: register type 2 cannot be written"}},
      {"write mask out of order", "vs.1.1\nmov r0.yx, v0\n", {"line 2: write mask"}},
      {"a0 written by add", "vs.1.1\nadd a0.x, v0, v1\n", {"line 2: a0 takes only mov a0.x"}},
  };
  for (const Case& c : cases) {
    const Assembled a = Assemble(c.text);
    EXPECT_EQ(a.hr, D3DXERR_INVALIDDATA) << c.what;
    EXPECT_TRUE(a.tokens.empty()) << c.what;
    EXPECT_TRUE(a.constants.empty()) << c.what;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only text closed by a newline counts as a line, so a message without one would make the
    // count below fail.
    for (std::size_t end; (end = a.errors.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(a.errors.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), c.errors.size()) << c.what << ":\n" << a.errors;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.errors[i], 0), 0u) << c.what << ": " << lines[i];
  }
}

TEST(AssembleShader, NullArgumentsAndMissingBuffers) {
  ID3DXBuffer* tokens = nullptr;
  EXPECT_EQ(D3DXAssembleShader(nullptr, 4, 0, nullptr, &tokens, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXAssembleShader("vs.1.1", 6, 0, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  // Without a def there is no constants buffer; without an error buffer the result still says.
  ID3DXBuffer* constants = reinterpret_cast<ID3DXBuffer*>(1);
  // constants starts as a non-null dummy, so finding null afterwards proves that the call wrote
  // it. The 19 characters end without a newline, and the five tokens are version, mov,
  // destination, source and end.
  ASSERT_EQ(D3DXAssembleShader("vs.1.1\nmov oPos, v0", 19, 0, &constants, &tokens, nullptr), D3D_OK);
  EXPECT_EQ(constants, nullptr);
  ASSERT_NE(tokens, nullptr);
  EXPECT_EQ(tokens->GetBufferSize(), 5u * 4);
  tokens->Release();
  // tokens still holds the pointer released above; the failing call has to overwrite it with null.
  EXPECT_EQ(D3DXAssembleShader("vs.1.1\nbad", 10, 0, nullptr, &tokens, nullptr), D3DXERR_INVALIDDATA);
  EXPECT_EQ(tokens, nullptr);
}

}  // namespace
