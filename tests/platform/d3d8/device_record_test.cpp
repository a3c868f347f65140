/*
 * Drives a device through ordinary API calls and compares the text lines its recorder collected
 * with an exact expected log. The fixture supplies `device`, `recorder` and `MakeTexture`;
 * `TakeLog` hands over the lines gathered so far and empties the log, so each check covers the
 * calls since the previous take. Objects appear in the log as #1, #2 and so on, in order of
 * creation, which makes the creation order in a test part of its expectation. State calls that
 * change nothing leave no line, and texture pixels are read at the first draw that needs them, not
 * when the texture is bound.
 */
#include "platform/d3d8/device_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/d3d8/d3d8_fixture.h"

using Log = std::vector<std::string>;

namespace {

class RecordingTest : public d3d8test::DeviceTest {};

// Runs the same frame twice. The first log shows which calls get through from the starting state,
// the second which ones still do once the device already holds the frame's values.
TEST_F(RecordingTest, ARecordedFrameComparesEqualToItsExpectedLog) {
  IDirect3DTexture8* texture = MakeTexture(4, 4, 1, D3DFMT_A8R8G8B8);  // #1
  IDirect3DVertexBuffer8* quad = nullptr;                               // #2
  // Four vertices of 28 bytes each, the same stride that is later passed to `SetStreamSource`.
  ASSERT_EQ(device->CreateVertexBuffer(4 * 28, D3DUSAGE_WRITEONLY, 0x144, D3DPOOL_MANAGED, &quad), D3D_OK);

  // One frame drawing a pre-transformed textured strip, as the screen overlay does, twice.
  auto frame = [&] {
    // A failed ASSERT in here leaves just the lambda, not the test, so the log comparison after
    // `frame()` still runs. The two clear flags combine to the 0x3 seen in the log.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF35B1FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Depth testing on, LESSEQUAL and, further down, COLORARG1 = TEXTURE repeat values the device
    // starts with. They are set on purpose and must be absent from the expected log.
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(0x144), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF), D3D_OK);
    // Render states are DWORDs, so a float state travels as its bit pattern. The log turns it back
    // into 0.5f rather than printing the raw bits.
    ASSERT_EQ(device->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(0.5f)), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, quad, 28), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Unbinding at the end of the frame makes the next frame's bind a real change, so both
    // SetTexture lines come back in the second log. The vertex buffer stays bound and its line
    // does not.
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  };
  frame();
  // `Upload(#1)` stands right before the draw and after the stream line, although the texture was
  // bound earlier: the upload belongs to the draw.
  EXPECT_EQ(recorder->TakeLog(), (Log{
                                     "Clear(0, 0x3, 0xFF35B1FF, 1, 0)",
                                     "BeginScene()",
                                     "SetVertexShader(0x144)",
                                     "SetRenderState(D3DRS_LIGHTING, 0)",
                                     "SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF)",
                                     "SetRenderState(D3DRS_FOGSTART, 0.5f)",
                                     "SetTexture(0, #1)",
                                     "SetTextureStageState(0, D3DTSS_COLOROP, 2)",
                                     "SetStreamSource(0, #2, 28)",
                                     "Upload(#1)",
                                     "DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2)",
                                     "SetTexture(0, null)",
                                     "EndScene()",
                                     "Present()",
                                 }));
  // The same frame again: only the texture binding changes, and the pixels are not read again.
  frame();
  // Clear, the scene calls, the draw and Present are actions, so they are logged again even with
  // identical arguments.
  EXPECT_EQ(recorder->TakeLog(), (Log{
                                     "Clear(0, 0x3, 0xFF35B1FF, 1, 0)",
                                     "BeginScene()",
                                     "SetTexture(0, #1)",
                                     "DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2)",
                                     "SetTexture(0, null)",
                                     "EndScene()",
                                     "Present()",
                                 }));
  // Stream 0 still holds a reference to the buffer. Without this call `quad->Release()` would not
  // reach 0.
  ASSERT_EQ(device->SetStreamSource(0, nullptr, 0), D3D_OK);
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(quad->Release(), 0u);
}

// Makes each kind of state call twice with the same arguments: the first must add exactly one
// line, the second none.
TEST_F(RecordingTest, SettingAStateToItsCurrentValueRecordsNothing) {
  IDirect3DTexture8* texture = MakeTexture(4, 4, 1, D3DFMT_A8R8G8B8);
  IDirect3DVertexBuffer8* vertices = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vertices), D3D_OK);
  IDirect3DIndexBuffer8* indices = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices), D3D_OK);
  D3DMATRIX view{};
  view._11 = view._22 = view._33 = view._44 = 1.0f;
  // Sits in the last matrix row, so the expected text ends in 0,0,10,1.
  view._43 = 10.0f;
  const D3DVIEWPORT8 viewport{0, 0, 320, 240, 0.0f, 1.0f};
  D3DMATERIAL8 material;
  material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  D3DLIGHT8 light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {0.0f, -1.0f, 0.0f};

  // `what` labels a failure, `set` makes the call and `line` is the complete log expected from its
  // first run. The object numbers in the lines follow creation order: texture #1, vertices #2,
  // indices #3.
  struct Case {
    const char* what;
    std::function<HRESULT()> set;
    std::string line;
  } cases[] = {
      {"render state", [&] { return device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); },
       "SetRenderState(D3DRS_CULLMODE, 1)"},
      {"stage state", [&] { return device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD); },
       "SetTextureStageState(1, D3DTSS_COLOROP, 7)"},
      {"float stage state",
       [&] { return device->SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, std::bit_cast<DWORD>(-1.0f)); },
       "SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, -1f)"},
      {"transform", [&] { return device->SetTransform(D3DTS_VIEW, &view); },
       "SetTransform(D3DTS_VIEW, {1,0,0,0 | 0,1,0,0 | 0,0,1,0 | 0,0,10,1})"},
      {"viewport", [&] { return device->SetViewport(&viewport); }, "SetViewport(0, 0, 320, 240, 0, 1)"},
      {"material", [&] { return device->SetMaterial(&material); },
       "SetMaterial(diffuse {1,1,1,1} ambient {0,0,0,0} specular {0,0,0,0} emissive {0,0,0,0} power 0)"},
      {"light", [&] { return device->SetLight(0, &light); },
       "SetLight(0, type 3 diffuse {0,0,0,0} position {0,0,0} direction {0,-1,0} range 0)"},
      {"light enable", [&] { return device->LightEnable(0, TRUE); }, "LightEnable(0, 1)"},
      {"texture", [&] { return device->SetTexture(1, texture); }, "SetTexture(1, #1)"},
      {"vertex format", [&] { return device->SetVertexShader(0x252); }, "SetVertexShader(0x252)"},
      {"stream", [&] { return device->SetStreamSource(0, vertices, 44); }, "SetStreamSource(0, #2, 44)"},
      {"indices", [&] { return device->SetIndices(indices, 2); }, "SetIndices(#3, 2)"},
  };
  // The light row comes before the light enable row because enabling a light that was never set
  // gives it default values first.
  for (const Case& c : cases) {
    ASSERT_EQ(c.set(), D3D_OK) << c.what;
    EXPECT_EQ(recorder->TakeLog(), Log{c.line}) << c.what;
    // A filtered call still has to report success; the caller can't tell that nothing was
    // recorded.
    ASSERT_EQ(c.set(), D3D_OK) << c.what;
    EXPECT_EQ(recorder->TakeLog(), Log{}) << c.what << " set again";
  }
  // Values a device starts with are current values too.
  ASSERT_EQ(device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
  // The world matrix starts as identity and `view` differs from it in _43, so this is the one call
  // of the three that leaves a line.
  ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &view), D3D_OK);
  EXPECT_EQ(recorder->TakeLog().size(), 1u) << "only the world transform changed";

  // Bound objects are referenced by the device, so all three are unbound before their releases are
  // expected to reach 0.
  ASSERT_EQ(device->SetTexture(1, nullptr), D3D_OK);
  ASSERT_EQ(device->SetStreamSource(0, nullptr, 0), D3D_OK);
  ASSERT_EQ(device->SetIndices(nullptr, 0), D3D_OK);
  for (IUnknown* object : std::initializer_list<IUnknown*>{texture, vertices, indices}) {
    EXPECT_EQ(object->Release(), 0u);
  }
}

// Follows one two-level texture through writes, locks and a copy, checking after each draw whether
// an upload happened and which bytes the recorder then holds.
TEST_F(RecordingTest, PixelsReachTheRendererWhenTheyChange) {
  IDirect3DTexture8* texture = MakeTexture(4, 4, 2, D3DFMT_R5G6B5);  // #1
  auto write = [&](UINT level, BYTE value) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    // At two bytes a pixel, level 0 takes 4 * 4 * 2 = 32 bytes and level 1 takes 2 * 2 * 2 = 8.
    std::memset(locked.pBits, value, level == 0 ? 32 : 8);
    ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
  };
  // Zeroes are enough, as the checks look at uploads and not at geometry.
  const float quad[4 * 7] = {};
  auto draw = [&] { ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 28), D3D_OK); };
  // Empties the log as it counts, so it must be called once after each draw to give the uploads of
  // that draw alone.
  auto uploads = [&] {
    const Log log = recorder->TakeLog();
    return std::count(log.begin(), log.end(), "Upload(#1)");
  };
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(0x144), D3D_OK);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  write(0, 0x11);
  write(1, 0x22);
  // Drops the setup lines so that the first count starts at the draw.
  recorder->TakeLog();

  draw();
  // Two levels were written, yet one line covers both.
  EXPECT_EQ(uploads(), 1);
  std::vector<BYTE> bytes;
  // The first argument is the number from the log, here #1, and the second the mip level.
  ASSERT_TRUE(recorder->UploadedLevel(1, 0, &bytes));
  EXPECT_EQ(bytes, std::vector<BYTE>(32, 0x11));
  ASSERT_TRUE(recorder->UploadedLevel(1, 1, &bytes));
  EXPECT_EQ(bytes, std::vector<BYTE>(8, 0x22));

  draw();
  EXPECT_EQ(uploads(), 0) << "unchanged";
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  draw();
  EXPECT_EQ(uploads(), 0) << "a read-only lock changes nothing";

  // A level still locked at draw time is not read: the renderer keeps the previous pixels.
  ASSERT_EQ(texture->LockRect(1, &locked, nullptr, 0), D3D_OK);
  std::memset(locked.pBits, 0x33, 8);
  draw();
  EXPECT_EQ(uploads(), 0);
  ASSERT_TRUE(recorder->UploadedLevel(1, 1, &bytes));
  EXPECT_EQ(bytes, std::vector<BYTE>(8, 0x22));
  // The change made under the lock is not lost, just postponed: the next draw after the unlock
  // uploads it.
  ASSERT_EQ(texture->UnlockRect(1), D3D_OK);
  draw();
  EXPECT_EQ(uploads(), 1);
  ASSERT_TRUE(recorder->UploadedLevel(1, 1, &bytes));
  EXPECT_EQ(bytes, std::vector<BYTE>(8, 0x33));

  // A copy into the texture counts as a change too.
  IDirect3DTexture8* source = MakeTexture(2, 2, 1, D3DFMT_R5G6B5);
  IDirect3DSurface8* from = nullptr;
  IDirect3DSurface8* to = nullptr;
  ASSERT_EQ(source->GetSurfaceLevel(0, &from), D3D_OK);
  ASSERT_EQ(texture->GetSurfaceLevel(1, &to), D3D_OK);
  // Null rectangles copy the whole surface. The source is 2x2 in the same format, matching level
  // 1, and its untouched pixels are zero, so the 0x33 bytes must turn into 0x00.
  ASSERT_EQ(device->CopyRects(from, nullptr, 0, to, nullptr), D3D_OK);
  draw();
  EXPECT_EQ(uploads(), 1);
  ASSERT_TRUE(recorder->UploadedLevel(1, 1, &bytes));
  EXPECT_EQ(bytes, std::vector<BYTE>(8, 0x00));

  ASSERT_EQ(device->EndScene(), D3D_OK);
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  for (IUnknown* object : std::initializer_list<IUnknown*>{from, to, source, texture}) object->Release();
  // The recorder drops its copy of the pixels once the last reference to the texture is gone.
  EXPECT_FALSE(recorder->UploadedLevel(1, 0, &bytes)) << "forgotten with the texture";
}

// While the device is lost, Clear and the draw report success but leave no line, whereas the state
// and scene calls are recorded as usual. Present is the call that tells the caller about the loss.
TEST_F(RecordingTest, ALostDeviceDrawsNothingButKeepsItsState) {
  const float quad[4 * 7] = {};
  ASSERT_EQ(plat::d3d8::SetCooperativeLevel(device, D3DERR_DEVICELOST), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(0x144), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 28), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(recorder->TakeLog(), (Log{"BeginScene()", "SetVertexShader(0x144)", "EndScene()"}));

  // A lost device refuses Reset, so it has to pass through DEVICENOTRESET first.
  ASSERT_EQ(plat::d3d8::SetCooperativeLevel(device, D3DERR_DEVICENOTRESET), D3D_OK);
  D3DPRESENT_PARAMETERS again = d3d8test::WindowedParameters(800, 600);
  ASSERT_EQ(device->Reset(&again), D3D_OK);
  EXPECT_EQ(recorder->TakeLog(), (Log{"Reset(800x600 X8R8G8B8 windowed)"}));
  // Just certain codes are accepted as a cooperative level; an unrelated failure code is turned
  // down.
  EXPECT_EQ(plat::d3d8::SetCooperativeLevel(device, E_FAIL), D3DERR_INVALIDCALL);
}

}  // namespace
