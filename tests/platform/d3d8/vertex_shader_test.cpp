/*
 * Checks Direct3D 8 vertex shaders at three depths: the parser that turns declaration and function
 * tokens into a VertexShaderCode, the device calls that create, select, delete and draw with
 * shaders, and the GLSL text generated from parsed code. The parser tests pass explicit token
 * counts, while the device tests pass bare pointers, so there the end tokens alone mark where a
 * stream stops. Most tests share one small declaration and function and vary a single thing
 * against them. The device tests depend on call order, since the current shader, the constants and
 * the bound streams persist from one call to the next.
 */
#include "platform/d3d8/vertex_shader.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>
#include <vector>

#include "tests/platform/d3d8/d3d8_fixture.h"
#include "tests/platform/d3d8/shader_tokens.h"

namespace {

using namespace shadertokens;

// One 16-byte vertex in stream 0: three floats for v0 at offset 0, then a packed colour for v5 at
// offset 12.
const std::vector<DWORD> kPositionColor = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                           D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_END()};
// Reads just v0 and v5, the two registers kPositionColor feeds, so the pair is valid together and
// a failure can be pinned on whichever half a test replaces.
const std::vector<DWORD> kPassThrough = {kVs11, D3DSIO_MOV, OPos(), V(0), D3DSIO_MOV, OD(0), V(5), kEnd};

TEST(VertexShaderParse, DecodesDeclarationAndInstructions) {
  // Two streams with a gap in the first, then one constant whose four floats travel as raw bits in
  // the token stream. The parser has to step over those four words as data and not read them as
  // declaration tokens.
  const std::vector<DWORD> declaration = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_SKIP(2),
                                          D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_STREAM(1),
                                          D3DVSD_REG(7, D3DVSDT_SHORT2), D3DVSD_CONST(4, 1),
                                          std::bit_cast<DWORD>(1.0f), std::bit_cast<DWORD>(2.0f),
                                          std::bit_cast<DWORD>(3.0f), std::bit_cast<DWORD>(4.0f), D3DVSD_END()};
  // A comment of two tokens sits between the instructions.
  const std::vector<DWORD> function = {kVs11,
                                       D3DSIO_MAD, Dst(D3DSPR_TEMP, 3, 0x3), Src(D3DSPR_INPUT, 0, 0x00, true), C(4), R(1),
                                       0x0002FFFE, 0x12345678, 0x9ABCDEF0,
                                       D3DSIO_MOV, Dst(D3DSPR_ADDR, 0, 0x1), R(3),
                                       D3DSIO_MOV, OD(1), Src(D3DSPR_CONST, 2, 0xE4, false, true),
                                       kEnd};
  plat::d3d8::VertexShaderCode code;
  std::string error;
  ASSERT_TRUE(plat::d3d8::ParseVertexShader(declaration.data(), declaration.size(), function.data(), function.size(),
                                            &code, &error))
      << error;
  const auto& d = code.declaration;
  // The skip yields no element of its own; it only moves the offset of what follows.
  ASSERT_EQ(d.elements.size(), 3u);
  // 12 bytes of FLOAT3 plus 2 * 4 skipped bytes puts the colour at 20.
  EXPECT_EQ(d.elements[1].offset, 20u) << "position, then two skipped words";
  EXPECT_EQ(d.elements[2].stream, 1u);
  // The size includes the skipped gap: 12 + 8 + 4 = 24. Offsets start again with stream 1, where
  // SHORT2 takes 2 * 2 = 4 bytes.
  EXPECT_EQ(d.streamSize[0], 24u);
  EXPECT_EQ(d.streamSize[1], 4u);
  ASSERT_EQ(d.constants.size(), 1u);
  EXPECT_EQ(d.constants[0].reg, 4u);
  EXPECT_EQ(d.constants[0].value[3], 4.0f);
  // MAD, MOV and MOV. The comment token 0x0002FFFE carries its length, 2, in the upper half, so
  // the parser must jump over both payload words or it would take 0x12345678 for an opcode.
  ASSERT_EQ(code.instructions.size(), 3u);
  const auto& mad = code.instructions[0];
  EXPECT_EQ(mad.destination.mask, 0x3);
  EXPECT_TRUE(mad.sources[0].negate);
  // A swizzle byte holds four 2-bit selectors, so 0x00 picks x four times; the unchanged order
  // 0xE4 would give 0, 1, 2, 3.
  EXPECT_EQ(mad.sources[0].swizzle, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(code.instructions[2].sources[0].relative);
  // The kept tokens cover both streams whole, 12 + 16 = 28, with the comment, version and end
  // tokens counted.
  EXPECT_EQ(code.tokens.size(), declaration.size() + function.size());
}

// Every rule a token stream can break, each alone.
TEST(VertexShaderParse, RefusesBrokenStreams) {
  // One half of each case is a shared valid stream and the other carries the fault, so the reason
  // must match the half under test.
  struct Case {
    const char* what;
    std::vector<DWORD> declaration;
    std::vector<DWORD> function;
    const char* reason;  // a part of the error
  };
  std::vector<DWORD> tooLong = {kVs11};
  // Each MOV is valid by itself; only the total of 129, one over the limit of 128, can be refused.
  for (int i = 0; i < 129; ++i) tooLong.insert(tooLong.end(), {D3DSIO_MOV, OD(0), V(5)});
  tooLong.push_back(kEnd);
  // Values sit just past a limit where there is one. A 4x4 matrix at c93 needs c93 to c96, one row
  // too many. The comment token 0x0010FFFE claims 16 words but two follow. The constants at c95
  // bring all eight floats they promise, so only the register range can fail there, whereas the
  // cut case promises four floats and brings two.
  const Case cases[] = {
      {"version 2.0", kPositionColor, {0xFFFE0200, kEnd}, "version"},
      {"pixel shader version", kPositionColor, {0xFFFF0101, kEnd}, "version"},
      {"unknown opcode", kPositionColor, {kVs11, 200, OPos(), V(0), kEnd}, "opcode"},
      {"r12 written", kPositionColor, {kVs11, D3DSIO_MOV, Dst(D3DSPR_TEMP, 12), V(0), kEnd}, "out of range"},
      {"c96 read", kPositionColor, {kVs11, D3DSIO_MOV, OPos(), C(96), kEnd}, "out of range"},
      {"v16 read", kPositionColor, {kVs11, D3DSIO_MOV, OPos(), V(16), kEnd}, "out of range"},
      {"oT8 written", kPositionColor, {kVs11, D3DSIO_MOV, OT(8), V(0), kEnd}, "out of range"},
      {"no bit 31", kPositionColor, {kVs11, D3DSIO_MOV, OPos() & 0x7FFFFFFF, V(0), kEnd}, "bit 31"},
      {"empty write mask", kPositionColor, {kVs11, D3DSIO_MOV, Dst(D3DSPR_TEMP, 0, 0), V(0), kEnd}, "no component"},
      {"a0 by add", kPositionColor, {kVs11, D3DSIO_ADD, Dst(D3DSPR_ADDR, 0, 1), V(0), V(0), kEnd}, "a0"},
      {"input written", kPositionColor, {kVs11, D3DSIO_MOV, Dst(D3DSPR_INPUT, 0), V(0), kEnd}, "cannot be written"},
      {"two constants", kPositionColor, {kVs11, D3DSIO_ADD, OPos(), C(0), C(1), kEnd}, "one constant"},
      {"matrix past c95", kPositionColor, {kVs11, D3DSIO_M4x4, OPos(), V(0), C(93), kEnd}, "matrix rows"},
      {"relative temp", kPositionColor, {kVs11, D3DSIO_MOV, OPos(), Src(D3DSPR_TEMP, 0, 0xE4, false, true), kEnd},
       "relative"},
      {"relative in vs.1.0", kPositionColor,
       {0xFFFE0100, D3DSIO_MOV, OPos(), Src(D3DSPR_CONST, 0, 0xE4, false, true), kEnd}, "relative"},
      {"parameters cut", kPositionColor, {kVs11, D3DSIO_MAD, OPos(), V(0)}, "past the end"},
      {"no end", kPositionColor, {kVs11, D3DSIO_MOV, OPos(), V(0)}, "end token"},
      {"comment past the end", kPositionColor, {kVs11, 0x0010FFFE, 1, 2}, "comment"},
      {"129 instructions", kPositionColor, tooLong, "128"},
      {"unknown data type", {D3DVSD_STREAM(0), D3DVSD_REG(0, 9), D3DVSD_END()}, kPassThrough, "data type"},
      {"stream 8", {D3DVSD_STREAM(8), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()}, kPassThrough, "stream 8"},
      {"v16 fed", {D3DVSD_STREAM(0), D3DVSD_REG(16, D3DVSDT_FLOAT3), D3DVSD_END()}, kPassThrough, "v16"},
      {"v0 fed twice", {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()},
       kPassThrough, "twice"},
      {"data before a stream", {D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()}, kPassThrough, "before a stream"},
      {"constants past c95", {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_CONST(95, 2), 0, 0, 0, 0, 0, 0, 0,
                              0, D3DVSD_END()}, kPassThrough, "c95"},
      {"constant values cut", {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_CONST(0, 1), 0, 0}, kPassThrough,
       "past the end"},
      {"tessellator", {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), 0x60000000, D3DVSD_END()}, kPassThrough,
       "not supported"},
      {"no input", {D3DVSD_END()}, kPassThrough, "no input"},
      {"declaration without end", {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3)}, kPassThrough, "end token"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a message left by an earlier one cannot satisfy the search below.
    plat::d3d8::VertexShaderCode code;
    std::string error;
    EXPECT_FALSE(plat::d3d8::ParseVertexShader(c.declaration.data(), c.declaration.size(), c.function.data(),
                                               c.function.size(), &code, &error))
        << c.what;
    // Refusal alone is not enough: a stream turned down for another reason would hide that the
    // intended rule is not checked.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

// Adds shader creation to the device fixture, with the shared valid streams as defaults.
class VertexShaderDeviceTest : public d3d8test::DeviceTest {
protected:
  // Uses EXPECT because a gtest ASSERT cannot return from a function that yields a value. After a
  // failure the test therefore goes on with whatever is in the handle, which starts at 0. Both
  // vectors must finish with their end token, as no length reaches the device.
  DWORD Create(const std::vector<DWORD>& declaration = kPositionColor,
               const std::vector<DWORD>& function = kPassThrough) {
    DWORD handle = 0;
    EXPECT_EQ(device->CreateVertexShader(declaration.data(), function.data(), &handle, 0), D3D_OK);
    return handle;
  }
};

TEST_F(VertexShaderDeviceTest, CapsAnnounceVertexShaders) {
  D3DCAPS8 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  // The low 16 bits are the version, major 1 and minor 1.
  EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0101u);
  EXPECT_EQ(caps.MaxVertexShaderConst, 96u);
  EXPECT_EQ(caps.PixelShaderVersion, 0u);
  ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0101u);
}

// SetVertexShader takes either a shader handle or a fixed-function vertex format code in the same
// DWORD. The set low bit tells them apart, so an even handle would be mistaken for a format.
TEST_F(VertexShaderDeviceTest, HandlesAreOddAndNeverGivenTwice) {
  const DWORD first = Create();
  const DWORD second = Create();
  EXPECT_EQ(first & 1, 1u);
  EXPECT_EQ(second & 1, 1u);
  EXPECT_NE(first, second);
  ASSERT_EQ(device->SetVertexShader(second), D3D_OK);
  DWORD current = 0;
  ASSERT_EQ(device->GetVertexShader(&current), D3D_OK);
  EXPECT_EQ(current, second);
  ASSERT_EQ(device->DeleteVertexShader(second), D3D_OK);
  ASSERT_EQ(device->GetVertexShader(&current), D3D_OK);
  EXPECT_EQ(current, 0u) << "deleting the shader in use leaves none";
  // A new shader must not inherit the deleted number, or code still holding the old handle would
  // silently select the wrong shader. The two checks after this run with the new shader alive, so
  // they would also catch such reuse.
  EXPECT_NE(Create(), second);
  EXPECT_EQ(device->SetVertexShader(second), D3DERR_INVALIDCALL) << "deleted";
  EXPECT_EQ(device->DeleteVertexShader(second), D3DERR_INVALIDCALL);
  // Odd, so it has the form of a handle and has to fail on lookup.
  EXPECT_EQ(device->SetVertexShader(0x1235), D3DERR_INVALIDCALL) << "never made";
  // A vertex format code is even and names no shader, so there is nothing to delete.
  EXPECT_EQ(device->DeleteVertexShader(D3DFVF_XYZ), D3DERR_INVALIDCALL);
}

TEST_F(VertexShaderDeviceTest, BadCallsAndStreamsAreRefusedAtCreation) {
  // Starts nonzero so that the 0 expected after the failed call shows the call wrote it.
  DWORD handle = 7;
  const std::vector<DWORD> badFunction = {kVs11, D3DSIO_MOV, OPos(), C(96), kEnd};
  EXPECT_EQ(device->CreateVertexShader(kPositionColor.data(), badFunction.data(), &handle, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(handle, 0u);
  // From here each call has exactly one bad argument: no declaration, no function, no place for
  // the handle, then a usage of 0x4.
  EXPECT_EQ(device->CreateVertexShader(nullptr, kPassThrough.data(), &handle, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateVertexShader(kPositionColor.data(), nullptr, &handle, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateVertexShader(kPositionColor.data(), kPassThrough.data(), nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateVertexShader(kPositionColor.data(), kPassThrough.data(), &handle, 0x4), D3DERR_INVALIDCALL);
}

TEST_F(VertexShaderDeviceTest, ConstantsAreStoredWithinC0ToC95) {
  std::array<float, 8> values{1, 2, 3, 4, 5, 6, 7, 8};
  // Two registers of four floats fill c94 and c95, the very end of the range.
  ASSERT_EQ(device->SetVertexShaderConstant(94, values.data(), 2), D3D_OK);
  std::array<float, 8> read{};
  ASSERT_EQ(device->GetVertexShaderConstant(94, read.data(), 2), D3D_OK);
  EXPECT_EQ(read, values);
  EXPECT_EQ(device->SetVertexShaderConstant(96, values.data(), 1), D3DERR_INVALIDCALL);
  // Starts inside the range but would end at c96.
  EXPECT_EQ(device->SetVertexShaderConstant(95, values.data(), 2), D3DERR_INVALIDCALL);
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1, so a check that only compares start plus count with 96
  // would let this through.
  EXPECT_EQ(device->SetVertexShaderConstant(0xFFFFFFFF, values.data(), 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->GetVertexShaderConstant(96, read.data(), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetVertexShaderConstant(0, nullptr, 1), D3DERR_INVALIDCALL);
  // The backend hears of a change once; the same values again are no change.
  recorder->TakeLog();
  // Repeats what c94 and c95 already hold, so it must add nothing to the log; the write to c3
  // after it is the one entry expected.
  ASSERT_EQ(device->SetVertexShaderConstant(94, values.data(), 2), D3D_OK);
  ASSERT_EQ(device->SetVertexShaderConstant(3, values.data(), 1), D3D_OK);
  EXPECT_EQ(recorder->TakeLog(), std::vector<std::string>{"SetVertexShaderConstant(3, 1)"});
}

TEST_F(VertexShaderDeviceTest, DeclarationConstantsLoadWhenTheShaderIsSet) {
  const std::vector<DWORD> declaration = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_CONST(10, 1),
                                          std::bit_cast<DWORD>(0.5f), std::bit_cast<DWORD>(1.5f),
                                          std::bit_cast<DWORD>(2.5f), std::bit_cast<DWORD>(3.5f), D3DVSD_END()};
  const DWORD handle = Create(declaration);
  std::array<float, 4> zero{};
  // Clears c10 after creation, so the declaration's values can only reappear if SetVertexShader
  // loads them, and not if creation did.
  ASSERT_EQ(device->SetVertexShaderConstant(10, zero.data(), 1), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(handle), D3D_OK);
  std::array<float, 4> read{};
  ASSERT_EQ(device->GetVertexShaderConstant(10, read.data(), 1), D3D_OK);
  EXPECT_EQ(read, (std::array<float, 4>{0.5f, 1.5f, 2.5f, 3.5f}));
}

// A draw needs every stream the declaration reads, wide enough and long enough.
TEST_F(VertexShaderDeviceTest, DrawsCheckTheStreamsOfTheDeclaration) {
  const std::vector<DWORD> twoStreams = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_STREAM(1),
                                         D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_END()};
  const DWORD handle = Create(twoStreams);
  IDirect3DVertexBuffer8* positions = nullptr;
  IDirect3DVertexBuffer8* colors = nullptr;
  // Room for four positions but, in the next buffer, only three colours, which makes stream 1 the
  // limit.
  ASSERT_EQ(device->CreateVertexBuffer(4 * 12, 0, 0, D3DPOOL_MANAGED, &positions), D3D_OK);
  ASSERT_EQ(device->CreateVertexBuffer(3 * 4, 0, 0, D3DPOOL_MANAGED, &colors), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(handle), D3D_OK);
  ASSERT_EQ(device->SetStreamSource(0, positions, 12), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 1), D3DERR_INVALIDCALL) << "stream 1 unset";
  ASSERT_EQ(device->SetStreamSource(1, colors, 4), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 1), D3D_OK);
  // A strip of n triangles uses n + 2 vertices: one triangle fits the three colours, two need a
  // fourth at bytes 12 to 15 of a 12-byte buffer.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "three colours only";
  // At stride 8 the 48 bytes still span enough vertices, so the width of a vertex is what fails:
  // the declaration reads 12 bytes from this stream.
  ASSERT_EQ(device->SetStreamSource(0, positions, 8), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 1), D3DERR_INVALIDCALL) << "stride under 12 bytes";
  const float vertices[12] = {};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 1, vertices, 16), D3DERR_INVALIDCALL)
      << "user pointers give stream 0 only";
  ASSERT_EQ(device->EndScene(), D3D_OK);
  // Unbinds both streams before the buffers are released, so the device is not left bound to them.
  ASSERT_EQ(device->SetStreamSource(0, nullptr, 0), D3D_OK);
  ASSERT_EQ(device->SetStreamSource(1, nullptr, 0), D3D_OK);
  positions->Release();
  colors->Release();
}

TEST_F(VertexShaderDeviceTest, ShadersAndConstantsSurviveAReset) {
  const DWORD handle = Create();
  const std::array<float, 4> value{9, 8, 7, 6};
  ASSERT_EQ(device->SetVertexShaderConstant(42, value.data(), 1), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(handle), D3D_OK);
  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  // Starts at 1 so the 0 read back is known to come from the call.
  DWORD current = 1;
  ASSERT_EQ(device->GetVertexShader(&current), D3D_OK);
  EXPECT_EQ(current, 0u) << "the state is back at its default";
  std::array<float, 4> read{};
  ASSERT_EQ(device->GetVertexShaderConstant(42, read.data(), 1), D3D_OK);
  EXPECT_EQ(read, value);
  // The reset only deselected the shader; its handle still works.
  EXPECT_EQ(device->SetVertexShader(handle), D3D_OK);
}

TEST(VertexShaderGlsl, NamesTheFedInputsAndReadsRelativeConstantsSafely) {
  // Loads a0 from v0, copies c[a0 + 2] to the colour output and passes the position on. It never
  // reads v5.
  const std::vector<DWORD> function = {kVs11, D3DSIO_MOV, Dst(D3DSPR_ADDR, 0, 1), V(0), D3DSIO_MOV, OD(0),
                                       Src(D3DSPR_CONST, 2, 0xE4, false, true), D3DSIO_MOV, OPos(), V(0), kEnd};
  plat::d3d8::VertexShaderCode code;
  ASSERT_TRUE(plat::d3d8::ParseVertexShader(kPositionColor.data(), kPositionColor.size(), function.data(),
                                            function.size(), &code, nullptr));
  // The list follows the declaration and not the function, so v5 is present although no
  // instruction uses it.
  EXPECT_EQ(plat::d3d8::FedInputs(code), (std::vector<DWORD>{0, 5}));
  const std::string glsl = plat::d3d8::VertexShaderGlsl(code, {});
  EXPECT_NE(glsl.find("attribute vec4 a_v5;"), std::string::npos);
  EXPECT_NE(glsl.find("vec4 v5 = a_v5.zyxw;"), std::string::npos) << "colours arrive as BGRA";
  // The declaration does not feed v6, so it gets a fixed default in place of an attribute.
  EXPECT_NE(glsl.find("vec4 v6 = vec4(0.0, 0.0, 0.0, 1.0);"), std::string::npos);
  EXPECT_NE(glsl.find("Rc(a0 + 2)"), std::string::npos);
  // Rounds down before the conversion, because int() alone cuts toward zero: -0.5 must become -1,
  // not 0.
  EXPECT_NE(glsl.find("a0 = int(floor("), std::string::npos);
}

}  // namespace
