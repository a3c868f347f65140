/*
 * Checks the device's contract through return codes, getters and reference counts: who keeps whom
 * alive, what a lost device needs before it can be reset, which values states start with, and
 * which arguments and draws are refused. Most tests share the fixture's device, while the two
 * release tests create their own because they have to bring it down to its last reference.
 * Recovery follows a fixed path: DEVICELOST, then DEVICENOTRESET, then a Reset that succeeds once
 * nothing blocking it is alive. The last test has several threads fill textures while another
 * draws, and counts the recorded draws.
 */
#include "platform/d3d8/device.h"
#include "platform/d3d8/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/platform/d3d8/d3d8_fixture.h"

using d3d8test::FakeWindow;
using d3d8test::RefCount;
using d3d8test::WindowedParameters;

namespace {

// Has the same name as its base so that the suite is called DeviceTest, and adds a helper for
// vertex buffers.
class DeviceTest : public d3d8test::DeviceTest {
protected:
  // Works out the byte length from the vertex format, so callers count in vertices: 4 vertices of
  // format 0x144 at 28 bytes give 112. The caller owns the one reference returned.
  IDirect3DVertexBuffer8* MakeVertexBuffer(UINT vertices, DWORD fvf, D3DPOOL pool, DWORD usage = D3DUSAGE_WRITEONLY) {
    IDirect3DVertexBuffer8* buffer = nullptr;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and can't be used
    // in a function that returns one.
    EXPECT_EQ(device->CreateVertexBuffer(vertices * plat::d3d8::FvfVertexSize(fvf), usage, fvf, pool, &buffer),
              D3D_OK);
    return buffer;
  }
};

// A resource holds a reference to its device, so the count returned by the caller's last device
// release tells how many resources are still around.
TEST(DeviceRelease, ReportsWhatResourcesStillHold) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp = WindowedParameters();
  IDirect3DDevice8* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            D3D_OK);
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(64, 64, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture), D3D_OK);
  EXPECT_EQ(device->AddRef(), 3u) << "the caller's, the texture's and this one";
  EXPECT_EQ(device->Release(), 2u);

  // The frame's check after releasing its device: what is left is held by resources.
  EXPECT_EQ(device->Release(), 1u);
  EXPECT_EQ(texture->Release(), 0u);  // takes the device with it
  // Reaching 0 shows that the device is gone and has let go of the interface that created it.
  EXPECT_EQ(d3d->Release(), 0u);
}

// Builds a cycle, with the device holding the bound texture and the texture holding the device,
// and checks that unbinding breaks it.
TEST(DeviceRelease, BoundObjectsHoldTheDeviceUntilUnbound) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp = WindowedParameters();
  IDirect3DDevice8* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            D3D_OK);
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  // One reference is the caller's, the other the binding's.
  EXPECT_EQ(RefCount(texture), 2u);
  EXPECT_EQ(texture->Release(), 1u) << "the device keeps the bound texture";
  EXPECT_EQ(device->Release(), 1u) << "and the texture keeps the device";
  // Unbinding drops the last references of both, after the device has left its own call.
  EXPECT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  // Both objects are destroyed by now, so neither `device` nor `texture` may be touched after the
  // unbind. The 0 here confirms that no device is left holding `d3d`.
  EXPECT_EQ(d3d->Release(), 0u);
}

// Walks through a whole loss and recovery, with one object that blocks the reset and one whose
// contents must outlive it.
TEST_F(DeviceTest, ResetNeedsTheDefaultPoolEmptyAndKeepsManagedPixels) {
  IDirect3DVertexBuffer8* dynamic = MakeVertexBuffer(16, 0x144, D3DPOOL_DEFAULT, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
  IDirect3DTexture8* managed = MakeTexture(16, 16, 0, D3DFMT_R5G6B5);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Level 0 is 16 * 16 pixels of two bytes, 512 bytes in all, treated as one run without gaps
  // between rows. The value wraps at 256, so byte 300 holds 44.
  for (int i = 0; i < 16 * 16 * 2; ++i) static_cast<BYTE*>(locked.pBits)[i] = static_cast<BYTE>(i);
  ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
  // The bound texture and the disabled lighting both differ from the defaults, so the checks at
  // the end can see the reset undo them.
  ASSERT_EQ(device->SetTexture(0, managed), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);

  ASSERT_EQ(plat::d3d8::SetCooperativeLevel(device, D3DERR_DEVICELOST), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST) << "not while the device is away";

  ASSERT_EQ(plat::d3d8::SetCooperativeLevel(device, D3DERR_DEVICENOTRESET), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL) << "a default-pool buffer is alive";
  // A refused reset leaves the device waiting for one, so the caller can free what blocks it and
  // try again.
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

  // The default-pool buffer was the obstacle; with it gone the same parameters are accepted.
  EXPECT_EQ(dynamic->Release(), 0u);
  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  ASSERT_EQ(managed->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (int i = 0; i < 16 * 16 * 2; ++i) ASSERT_EQ(static_cast<BYTE*>(locked.pBits)[i], static_cast<BYTE>(i));
  ASSERT_EQ(managed->UnlockRect(0), D3D_OK);

  // The reset returned every state to its default and let go of the bound texture.
  IDirect3DBaseTexture8* bound = reinterpret_cast<IDirect3DBaseTexture8*>(1);
  // `bound` starts as a non-null dummy, so finding null proves that the call wrote the result.
  ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, nullptr);
  // The binding's reference is gone and the test's own remains.
  EXPECT_EQ(RefCount(managed), 1u);
  DWORD lighting = 0;
  ASSERT_EQ(device->GetRenderState(D3DRS_LIGHTING, &lighting), D3D_OK);
  EXPECT_EQ(lighting, static_cast<DWORD>(TRUE));
  EXPECT_EQ(managed->Release(), 0u);
}

// Objects in the default pool and a held back buffer block a reset; managed, system-memory and
// scratch objects don't.
TEST_F(DeviceTest, WhatBlocksAReset) {
  // `make` returns an object with a single reference, and `expected` is what Reset must answer
  // while that object is alive.
  struct Case {
    const char* what;
    std::function<IUnknown*()> make;
    HRESULT expected;
  } cases[] = {
      {"default vertex buffer", [&] { return MakeVertexBuffer(4, 0x44, D3DPOOL_DEFAULT); }, D3DERR_INVALIDCALL},
      {"default index buffer",
       [&]() -> IUnknown* {
         IDirect3DIndexBuffer8* indices = nullptr;
         EXPECT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices), D3D_OK);
         return indices;
       },
       D3DERR_INVALIDCALL},
      {"dynamic default texture",
       [&] { return MakeTexture(8, 8, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC); }, D3DERR_INVALIDCALL},
      {"back buffer held",
       [&]() -> IUnknown* {
         // The back buffer belongs to the device, but a reference held outside blocks the reset
         // like a default-pool resource.
         IDirect3DSurface8* backBuffer = nullptr;
         EXPECT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
         return backBuffer;
       },
       D3DERR_INVALIDCALL},
      {"managed texture", [&] { return MakeTexture(8, 8, 1, D3DFMT_A8R8G8B8); }, D3D_OK},
      {"system-memory buffer", [&] { return MakeVertexBuffer(4, 0x44, D3DPOOL_SYSTEMMEM); }, D3D_OK},
      {"scratch texture", [&] { return MakeTexture(8, 8, 1, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH); }, D3D_OK},
  };
  for (const Case& c : cases) {
    IUnknown* object = c.make();
    // Stops the test here, since the object is released through this pointer below.
    ASSERT_NE(object, nullptr) << c.what;
    EXPECT_EQ(device->Reset(&pp), c.expected) << c.what;
    EXPECT_EQ(object->Release(), 0u) << c.what;
    // Succeeding after the release shows that the object was the sole obstacle, and gives the next
    // row a working device.
    EXPECT_EQ(device->Reset(&pp), D3D_OK) << c.what;
  }
}

// The back buffer and the viewport must both follow the size given to Reset.
TEST_F(DeviceTest, ResetTakesTheNewSize) {
  // A windowed device isn't tied to the list of display modes, so an odd height such as 721 is
  // accepted.
  D3DPRESENT_PARAMETERS bigger = WindowedParameters(1024, 721);
  ASSERT_EQ(device->Reset(&bigger), D3D_OK);
  IDirect3DSurface8* backBuffer = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(backBuffer->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 1024u);
  EXPECT_EQ(desc.Height, 721u);
  // Has to come before the next Reset: a held back buffer would make that fail as well and hide
  // the reason being tested.
  backBuffer->Release();
  D3DVIEWPORT8 viewport;
  ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
  EXPECT_EQ(viewport.Width, 1024u);
  EXPECT_EQ(viewport.Height, 721u);
  D3DPRESENT_PARAMETERS unlisted = WindowedParameters(1600, 1200);
  // The size alone isn't the problem; full screen asks for a listed mode.
  unlisted.Windowed = FALSE;
  EXPECT_EQ(device->Reset(&unlisted), D3DERR_INVALIDCALL) << "no such full-screen mode";
}

// Reads the starting values first, while the device is untouched, and then checks that values
// which are set come back unchanged.
TEST_F(DeviceTest, StatesStartAtTheirDefaultsAndReadBack) {
  struct RenderCase {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } renderDefaults[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},  // the device has a depth buffer
      {D3DRS_ZWRITEENABLE, TRUE},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_LIGHTING, TRUE},
      {D3DRS_AMBIENT, 0},
      {D3DRS_ALPHABLENDENABLE, FALSE},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {D3DRS_FOGEND, std::bit_cast<DWORD>(1.0f)},
      {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
      {D3DRS_COLORWRITEENABLE, 0xF},
  };
  for (const RenderCase& c : renderDefaults) {
    // None of the expected defaults equals this filler, so a getter that reports success without
    // writing is caught.
    DWORD value = 0xDEADBEEF;
    ASSERT_EQ(device->GetRenderState(c.state, &value), D3D_OK);
    EXPECT_EQ(value, c.value) << "render state " << c.state;
  }
  // Defaults can depend on the stage: stage 0 modulates while stage 1 is disabled, and
  // TEXCOORDINDEX starts as the stage's own number, 3 for stage 3.
  struct StageCase {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
  } stageDefaults[] = {
      {0, D3DTSS_COLOROP, D3DTOP_MODULATE},   {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
      {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
      {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},   {0, D3DTSS_COLORARG2, D3DTA_CURRENT},
      {3, D3DTSS_TEXCOORDINDEX, 3},           {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
      {0, D3DTSS_MINFILTER, D3DTEXF_POINT},   {0, D3DTSS_MIPFILTER, D3DTEXF_NONE},
  };
  for (const StageCase& c : stageDefaults) {
    DWORD value = 0xDEADBEEF;
    ASSERT_EQ(device->GetTextureStageState(c.stage, c.type, &value), D3D_OK);
    EXPECT_EQ(value, c.value) << "stage " << c.stage << " state " << c.type;
  }
  // The world transform starts as identity; one zero and two diagonal elements are sampled.
  D3DMATRIX matrix;
  ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &matrix), D3D_OK);
  EXPECT_EQ(matrix._11, 1.0f);
  EXPECT_EQ(matrix._12, 0.0f);
  EXPECT_EQ(matrix._44, 1.0f);
  D3DVIEWPORT8 viewport;
  ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
  EXPECT_EQ(viewport.Width, 640u);
  EXPECT_EQ(viewport.MaxZ, 1.0f);

  // What is set reads back.
  ASSERT_EQ(device->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(12.5f)), D3D_OK);
  DWORD value = 0;
  ASSERT_EQ(device->GetRenderState(D3DRS_FOGSTART, &value), D3D_OK);
  // 12.5 has an exact float representation and just its bits are passed along, so comparing for
  // equality is fine.
  EXPECT_EQ(std::bit_cast<float>(value), 12.5f);
  matrix._41 = 3.0f;
  // World matrix 255 is transform number 256 + 255 = 511, the highest one. The range test below
  // shows 512 being refused.
  ASSERT_EQ(device->SetTransform(D3DTS_WORLDMATRIX(255), &matrix), D3D_OK);
  D3DMATRIX back;
  ASSERT_EQ(device->GetTransform(D3DTS_WORLDMATRIX(255), &back), D3D_OK);
  EXPECT_EQ(back._41, 3.0f);
  D3DMATERIAL8 material;
  material.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
  material.Power = 8.0f;
  ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
  D3DMATERIAL8 readMaterial;
  ASSERT_EQ(device->GetMaterial(&readMaterial), D3D_OK);
  // The structure consists of floats without padding, so comparing raw bytes covers all its
  // fields.
  EXPECT_EQ(std::memcmp(&readMaterial, &material, sizeof material), 0);
}

// Uses values just past a limit or in a gap of an enumeration, and expects INVALIDCALL for each.
TEST_F(DeviceTest, StateCallsOutsideTheirRangesFail) {
  DWORD value = 0;
  D3DMATRIX matrix{};
  // 100 + 600 = 700 is past the 640-pixel width of the back buffer, even though the width alone
  // would fit.
  const D3DVIEWPORT8 tooWide{100, 0, 600, 480, 0.0f, 1.0f};
  // Depth may run up to 1, so a MaxZ of 1.5 is too large.
  const D3DVIEWPORT8 badDepth{0, 0, 640, 480, 0.0f, 1.5f};
  EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(256), 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(300), &value), D3DERR_INVALIDCALL);
  // Stages run from 0 to 7.
  EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE), D3DERR_INVALIDCALL);
  // 12 is an unused number between two valid stage states, and 29 lies past the last one, so a
  // plain upper-bound check would not be enough.
  EXPECT_EQ(device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(12), 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(29), 0), D3DERR_INVALIDCALL);
  // 4 falls in the gap between the projection transform, 3, and the first texture transform, 16.
  EXPECT_EQ(device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(4), &matrix), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(512), &matrix), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetViewport(&tooWide), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetViewport(&badDepth), D3DERR_INVALIDCALL);
  // The stage is checked even when the call would merely unbind.
  EXPECT_EQ(device->SetTexture(8, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetStreamSource(8, nullptr, 0), D3DERR_INVALIDCALL);
  // Shader handles have their lowest bit set and vertex formats don't, which is how the two are
  // told apart.
  EXPECT_EQ(device->SetVertexShader(0x153), D3DERR_INVALIDCALL) << "a shader handle, not a vertex format";
  EXPECT_EQ(device->SetVertexShader(0x040), D3DERR_INVALIDCALL) << "a vertex format without a position";
}

// Scratch and system-memory textures can't be bound, while managed ones can.
TEST_F(DeviceTest, TexturesBindFromTheDrawablePoolsOnly) {
  IDirect3DTexture8* scratch = MakeTexture(8, 8, 1, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH);
  IDirect3DTexture8* system = MakeTexture(8, 8, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  IDirect3DTexture8* managed = MakeTexture(8, 8, 1, D3DFMT_A8R8G8B8);
  EXPECT_EQ(device->SetTexture(0, scratch), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTexture(0, system), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTexture(1, managed), D3D_OK);
  IDirect3DBaseTexture8* bound = nullptr;
  ASSERT_EQ(device->GetTexture(1, &bound), D3D_OK);
  EXPECT_EQ(bound, managed);
  // `GetTexture` added a reference for the caller, which has to be returned before the final
  // counts can reach 0.
  bound->Release();
  EXPECT_EQ(device->SetTexture(1, nullptr), D3D_OK);
  // Reaching 0 for the two refused textures also shows that a failed bind keeps no reference.
  for (IUnknown* object : std::initializer_list<IUnknown*>{scratch, system, managed}) EXPECT_EQ(object->Release(), 0u);
}

// A light has no values until it is set or enabled. Enabling one that was never set creates it as
// a white directional light pointing along +z.
TEST_F(DeviceTest, EnablingAnUnsetLightGivesTheDefaultLight) {
  D3DLIGHT8 light;
  BOOL enabled = TRUE;
  // Before that, both getters fail instead of returning defaults.
  EXPECT_EQ(device->GetLight(3, &light), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->GetLightEnable(3, &enabled), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->LightEnable(3, TRUE), D3D_OK);
  ASSERT_EQ(device->GetLight(3, &light), D3D_OK);
  EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(light.Diffuse.r, 1.0f);
  EXPECT_EQ(light.Direction.z, 1.0f);
  ASSERT_EQ(device->GetLightEnable(3, &enabled), D3D_OK);
  EXPECT_EQ(enabled, TRUE);

  light.Type = D3DLIGHT_POINT;
  light.Range = 50.0f;
  // Replaces the values of a light that is already on; the enabled flag is kept separately and
  // isn't touched.
  ASSERT_EQ(device->SetLight(3, &light), D3D_OK);
  ASSERT_EQ(device->GetLightEnable(3, &enabled), D3D_OK);
  EXPECT_EQ(enabled, TRUE) << "setting a light keeps it enabled";
  // The light types end at directional, 3, so 4 is refused.
  light.Type = static_cast<D3DLIGHTTYPE>(4);
  EXPECT_EQ(device->SetLight(4, &light), D3DERR_INVALIDCALL);
}

// Adds what a draw needs one piece at a time, the scene, the vertex format and then the stream,
// and expects a refusal while a piece is missing. The table afterwards tests the limits of the
// buffers.
TEST_F(DeviceTest, DrawsAreCheckedAgainstSceneFormatAndBuffers) {
  IDirect3DVertexBuffer8* four = MakeVertexBuffer(4, 0x144, D3DPOOL_MANAGED);
  IDirect3DIndexBuffer8* six = nullptr;
  // Room for six 16-bit indices, exactly two triangles of a list.
  ASSERT_EQ(device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &six), D3D_OK);
  const float vertices[3 * 7] = {};

  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 28), D3DERR_INVALIDCALL) << "outside a scene";
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Scenes don't nest.
  EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 28), D3DERR_INVALIDCALL) << "no vertex format";
  ASSERT_EQ(device->SetVertexShader(0x144), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "no stream";
  ASSERT_EQ(device->SetStreamSource(0, four, 28), D3D_OK);

  // The rows share the device and depend on their order: the row without indices must run before
  // the one that binds them, and later rows use the bindings left behind. In a strip, n triangles
  // need n + 2 vertices, so two triangles starting at vertex 1 need 1 + 4 = 5 of the buffer's 4.
  struct Case {
    const char* what;
    std::function<HRESULT()> draw;
    HRESULT expected;
  } cases[] = {
      {"strip of four vertices", [&] { return device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); }, D3D_OK},
      {"strip past the buffer", [&] { return device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2); }, D3DERR_INVALIDCALL},
      {"no primitives", [&] { return device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 0); }, D3DERR_INVALIDCALL},
      {"unknown primitive type",
       [&] { return device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(7), 0, 1); }, D3DERR_INVALIDCALL},
      {"indexed without indices",
       [&] { return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2); }, D3DERR_INVALIDCALL},
      {"indexed list of two",
       [&] {
         // Two list triangles use indices 0 to 5, all six. The next row starts at index 1 and
         // would need a seventh.
         EXPECT_EQ(device->SetIndices(six, 0), D3D_OK);
         return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2);
       },
       D3D_OK},
      {"indices past the buffer", [&] { return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 1, 2); },
       D3DERR_INVALIDCALL},
      {"vertex range past the buffer with a base index",
       [&] {
         // The base index is added to the vertex range: 1 + 4 = 5 vertices are needed and the
         // buffer has 4. The indices themselves still fit.
         EXPECT_EQ(device->SetIndices(six, 1), D3D_OK);
         return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2);
       },
       D3DERR_INVALIDCALL},
      {"user vertices without a stride",
       [&] { return device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 0); }, D3DERR_INVALIDCALL},
  };
  // EXPECT keeps the loop going after a failure, so the later rows still find the bindings they
  // rely on.
  for (const Case& c : cases) EXPECT_EQ(c.draw(), c.expected) << c.what;

  // The user-pointer forms leave stream 0 and the indices unset, and drop their references.
  const WORD indices[3] = {0, 1, 2};
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, vertices, 28),
            D3D_OK);
  // The four outputs start with non-zero fillers, so null and 0 can only come from the getters.
  IDirect3DVertexBuffer8* stream = reinterpret_cast<IDirect3DVertexBuffer8*>(1);
  UINT stride = 1;
  ASSERT_EQ(device->GetStreamSource(0, &stream, &stride), D3D_OK);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(stride, 0u);
  IDirect3DIndexBuffer8* boundIndices = reinterpret_cast<IDirect3DIndexBuffer8*>(1);
  UINT base = 1;
  ASSERT_EQ(device->GetIndices(&boundIndices, &base), D3D_OK);
  EXPECT_EQ(boundIndices, nullptr);
  // The user-pointer draw released the device's references on the two buffers, although neither
  // was unbound explicitly.
  EXPECT_EQ(RefCount(four), 1u);
  EXPECT_EQ(RefCount(six), 1u);

  ASSERT_EQ(device->EndScene(), D3D_OK);
  // The scene is already closed, so a second end is refused.
  EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(four->Release(), 0u);
  EXPECT_EQ(six->Release(), 0u);
}

// Tests the clear flags with a D16 depth buffer first, then after a reset without any depth
// buffer.
TEST_F(DeviceTest, ClearChecksItsFlagsAgainstTheDepthBuffer) {
  const D3DRECT rect{0, 0, 10, 10};
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  EXPECT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  // A count of one promises a rectangle, so a null pointer doesn't fit it; count and pointer have
  // to agree.
  EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL) << "D16 has no stencil";
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
  D3DPRESENT_PARAMETERS noDepth = WindowedParameters();
  // Without a depth buffer the same depth clear that passed above is refused.
  noDepth.EnableAutoDepthStencil = FALSE;
  ASSERT_EQ(device->Reset(&noDepth), D3D_OK);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  DWORD zenable = 1;
  ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &zenable), D3D_OK);
  // The default of this state depends on the device: depth testing starts off when there is no
  // depth buffer.
  EXPECT_EQ(zenable, static_cast<DWORD>(D3DZB_FALSE));
}

// Scaling and translation give different results depending on their order, so the product shows on
// which side the new matrix is applied.
TEST_F(DeviceTest, MultiplyTransformAppliesTheGivenMatrixFirst) {
  D3DMATRIX scale{};
  scale._11 = 2.0f;
  scale._22 = 2.0f;
  scale._33 = 2.0f;
  scale._44 = 1.0f;
  D3DMATRIX translate{};
  translate._11 = translate._22 = translate._33 = translate._44 = 1.0f;
  translate._41 = 5.0f;
  ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &translate), D3D_OK);
  // The result is scale * translate. The last row of `scale` is 0,0,0,1, so it picks the last row
  // of `translate` unchanged and _41 is 5. The opposite order would give 5 * 2 = 10.
  ASSERT_EQ(device->MultiplyTransform(D3DTS_WORLD, &scale), D3D_OK);
  D3DMATRIX product;
  ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &product), D3D_OK);
  // A row vector is scaled, then moved: the translation stays 5, not 10.
  EXPECT_EQ(product._11, 2.0f);
  EXPECT_EQ(product._41, 5.0f);
}

// Three workers create, fill and refill textures while one drawer binds and draws them. Textures
// pass from worker to drawer through a queue, and for a while each is used by two threads at once.
TEST_F(DeviceTest, ThreeThreadsFillTexturesWhileAFourthDraws) {
  constexpr int kWorkers = 3;
  constexpr int kTexturesEach = 40;
  constexpr int kRefills = 8;
  constexpr int kFramesEach = 4;
  // Guards both `handed` and `workersDone`, which the drawer tests together.
  std::mutex lock;
  std::condition_variable ready;
  std::deque<IDirect3DTexture8*> handed;
  int workersDone = 0;
  // A worker that stops early (a failed assertion) still counts, so the drawer never waits forever.
  struct Done {
    std::mutex& lock;
    std::condition_variable& ready;
    int& count;
    // The inner block ends the lock before the notification, so the woken drawer can take the
    // mutex at once.
    ~Done() {
      {
        std::scoped_lock guard(lock);
        ++count;
      }
      ready.notify_all();
    }
  };

  // Locks each level separately, so a draw on another thread can fall between two levels.
  // `desc.Size` is the level's size in bytes, which also fits the compressed format. A failed
  // ASSERT leaves this lambda, not the worker.
  auto fill = [](IDirect3DTexture8* texture, BYTE value) {
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
      D3DSURFACE_DESC desc;
      ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
      D3DLOCKED_RECT locked;
      ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
      std::memset(locked.pBits, value, desc.Size);
      ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
  };
  auto worker = [&](int id) {
    // Declared first, so its destructor counts the worker on whichever way it leaves.
    Done done{lock, ready, workersDone};
    for (int i = 0; i < kTexturesEach; ++i) {
      IDirect3DTexture8* texture = nullptr;
      // Zero levels requests the full chain, 32 down to 1, and the formats alternate between plain
      // and compressed.
      ASSERT_EQ(device->CreateTexture(32, 32, 0, 0, i % 2 ? D3DFMT_A8R8G8B8 : D3DFMT_DXT1, D3DPOOL_MANAGED, &texture),
                D3D_OK);
      fill(texture, static_cast<BYTE>(id));
      // Must happen before the texture is queued. The drawer may finish its frames and release it
      // while this thread is still writing.
      texture->AddRef();  // the drawing thread's reference
      {
        std::scoped_lock guard(lock);
        handed.push_back(texture);
      }
      // One notification is enough, as the drawer is the single waiting thread.
      ready.notify_one();
      // Keep writing while the drawing thread may be reading it.
      for (int refill = 1; refill <= kRefills; ++refill) fill(texture, static_cast<BYTE>(id + 10 * refill));
      // Either thread can be the one that drops the last reference and destroys the texture.
      texture->Release();
    }
  };
  auto drawer = [&] {
    const float quad[4 * 7] = {};
    ASSERT_EQ(device->SetVertexShader(0x144), D3D_OK);
    for (;;) {
      IDirect3DTexture8* texture = nullptr;
      {
        std::unique_lock guard(lock);
        // Wakes for a texture or for the end of the work. The queue is looked at first, so
        // textures queued before the last worker stopped are still drawn and released.
        ready.wait(guard, [&] { return !handed.empty() || workersDone == kWorkers; });
        if (handed.empty()) return;
        texture = handed.front();
        handed.pop_front();
      }
      for (int frame = 0; frame < kFramesEach; ++frame) {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
        // Must succeed whatever the worker is doing to the texture; a level that is locked at this
        // moment is not read.
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 28), D3D_OK);
        ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      }
      // The texture is unbound by now, so this gives back the reference the worker took for the
      // drawer.
      texture->Release();
    }
  };

  std::vector<std::thread> threads;
  // Starting the drawer first is harmless: with an empty queue and no worker finished, it waits.
  threads.emplace_back(drawer);
  for (int id = 0; id < kWorkers; ++id) threads.emplace_back(worker, id);
  // The threads use local variables by reference, so they have to end before the test does.
  for (std::thread& thread : threads) thread.join();

  const std::vector<std::string> log = recorder->Log();
  // 3 workers * 40 textures * 4 frames = 480 draws. A smaller number means that a texture was lost
  // or a thread stopped early.
  EXPECT_EQ(std::count(log.begin(), log.end(), "DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, 28)"),
            kWorkers * kTexturesEach * kFramesEach);
  // Each living texture would hold a reference to the device, so 1 means that none is left.
  EXPECT_EQ(RefCount(device), 1u) << "every texture is gone";
}

}  // namespace
