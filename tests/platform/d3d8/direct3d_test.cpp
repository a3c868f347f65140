/*
 * Checks what the Direct3D object reports about its adapter, modes, caps and formats, and which
 * device requests it grants or refuses. The answers depend on a shared display configuration: a
 * test swaps in its own through ScopedDisplayConfig for the length of a scope, and one that
 * installs none runs against the defaults of DisplayConfig. The refusals keep two kinds of error
 * apart, D3DERR_INVALIDCALL for a bad argument such as adapter 1 and D3DERR_NOTAVAILABLE for
 * something well formed that is not supported. Reference counts are part of the checked behaviour,
 * so whatever a test obtains it must also release.
 */
#include "platform/d3d8/direct3d.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/d3d8/config.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

using d3d8test::FakeWindow;
using d3d8test::WindowedParameters;
using plat::d3d8::DisplayConfig;
using plat::d3d8::ScopedDisplayConfig;

namespace {

// The member initialiser creates the object while the fixture is constructed, before SetUp, so a
// configuration installed in a test body comes later than the object. TearDown expects the last
// reference to go, which makes a leaked device or an unreleased QueryInterface result fail the
// test that caused it.
class Direct3DTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(d3d, nullptr); }
  void TearDown() override { EXPECT_EQ(d3d->Release(), 0u); }
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
};

// A caller states the SDK version it was built with, and a mismatch yields a null pointer instead
// of an error code. Here 219 is refused while 220 is what the fixture passes.
TEST(Direct3DCreate, OnlyForItsOwnVersion) {
  EXPECT_EQ(D3D_SDK_VERSION, 220u);
  EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION - 1), nullptr);
}

// The casts to DWORD are needed because HRESULT is signed: a failure code is negative and would
// not compare cleanly with the unsigned literals. The codes share the prefix 0x8876 and differ in
// the low 16 bits, for example 0x0868, or 2152, for a lost device.
TEST(Direct3DCodes, HaveTheirDocumentedValues) {
  // The frame compares these as numbers and maps them to error texts.
  EXPECT_EQ(static_cast<DWORD>(D3DERR_OUTOFVIDEOMEMORY), 0x8876017Cu);
  EXPECT_EQ(static_cast<DWORD>(D3DERR_DEVICELOST), 0x88760868u);
  EXPECT_EQ(static_cast<DWORD>(D3DERR_DEVICENOTRESET), 0x88760869u);
  EXPECT_EQ(static_cast<DWORD>(D3DERR_NOTAVAILABLE), 0x8876086Au);
  EXPECT_EQ(static_cast<DWORD>(D3DERR_INVALIDCALL), 0x8876086Cu);
  // A four-character code with the first letter in the lowest byte: 'D' 0x44, 'X' 0x58, 'T' 0x54,
  // '1' 0x31.
  EXPECT_EQ(static_cast<DWORD>(D3DFMT_DXT1), 0x31545844u);
  // The major version sits in bits 8 to 15 and the minor in bits 0 to 7, below the vertex shader
  // tag 0xFFFE.
  EXPECT_EQ(D3DVS_VERSION(1, 0), 0xFFFE0100u);
}

TEST_F(Direct3DTest, ModesEnumerateExactlyAsConfigured) {
  DisplayConfig config;
  config.desktop = {1280, 1024, 75, D3DFMT_X8R8G8B8};
  // The list is out of order on purpose of the check: sizes, formats and refresh rates are mixed,
  // and 640x480 in D3DFMT_R5G6B5 appears at three rates. Sorting, grouping by format or merging
  // rates would change an index or the count and fail the loop below.
  config.modes = {
      {800, 600, 60, D3DFMT_R5G6B5},   {640, 480, 60, D3DFMT_R5G6B5},   {800, 600, 60, D3DFMT_X8R8G8B8},
      {640, 480, 60, D3DFMT_X8R8G8B8}, {320, 200, 70, D3DFMT_R5G6B5},   {640, 480, 75, D3DFMT_R5G6B5},
      {640, 480, 85, D3DFMT_R5G6B5},
  };
  // Must stay alive for the rest of the test, since the format checks at the end rely on this
  // desktop and mode list too.
  ScopedDisplayConfig use(config);

  ASSERT_EQ(d3d->GetAdapterCount(), 1u);
  ASSERT_EQ(d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT), config.modes.size());
  for (UINT i = 0; i < config.modes.size(); ++i) {
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, i, &mode), D3D_OK);
    EXPECT_EQ(mode, config.modes[i]) << "mode " << i;
  }
  // An index equal to the count is the first invalid one; with seven modes, 6 is the last that
  // works and 7 is refused.
  D3DDISPLAYMODE mode;
  EXPECT_EQ(d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, static_cast<UINT>(config.modes.size()), &mode),
            D3DERR_INVALIDCALL);
  // The count has no room for an error code, so an unknown adapter reports zero modes, while the
  // enumeration call can return a failure.
  EXPECT_EQ(d3d->GetAdapterModeCount(1), 0u);
  EXPECT_EQ(d3d->EnumAdapterModes(1, 0, &mode), D3DERR_INVALIDCALL);

  ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  EXPECT_EQ(mode, config.desktop);

  // Each listed format can drive a full-screen device; an unlisted one cannot, and a window
  // needs the desktop's format.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3D_OK);
  // No configured mode has this format, so it fails even though the display and back buffer
  // formats agree.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, FALSE), D3DERR_NOTAVAILABLE);
  // In a window the back buffer may add an alpha channel to the desktop's X8R8G8B8; the colour
  // layout is the same.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
  // The same pair passed above for full screen. It fails here because the last argument asks for a
  // window and the desktop is X8R8G8B8.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3DERR_NOTAVAILABLE);
  // The formats suit the desktop, so the refusal comes from the device type.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
}

TEST_F(Direct3DTest, DesktopChangesShowAtOnce) {
  // The frame reads the desktop again after a reset; a changed configuration must be seen.
  DisplayConfig config;
  config.desktop = {800, 600, 60, D3DFMT_R5G6B5};
  D3DDISPLAYMODE mode;
  {
    // The inner scope ends the override before the second query. The same Direct3D object must
    // then answer with the default desktop, which shows that it keeps no copy from an earlier
    // call.
    ScopedDisplayConfig use(config);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode, config.desktop);
  }
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(mode, DisplayConfig{}.desktop);
}

TEST_F(Direct3DTest, AdapterIdentifierComesFromTheConfiguration) {
  DisplayConfig config;
  // The result must be cut to MAX_DEVICE_IDENTIFIER_STRING - 1 characters, leaving room for the
  // terminating zero. Without that zero, building a std::string from the field would read past its
  // end.
  config.description = std::string(600, 'd');  // longer than the record holds
  ScopedDisplayConfig use(config);
  D3DADAPTER_IDENTIFIER8 id;
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_EQ(std::string(id.Driver), config.driver);
  EXPECT_EQ(std::string(id.Description), std::string(MAX_DEVICE_IDENTIFIER_STRING - 1, 'd'));
  EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
}

TEST_F(Direct3DTest, CapsMeetTheViewsRequirementsOnTheFixedFunctionPath) {
  D3DCAPS8 caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_GE(caps.MaxTextureWidth, 1024u);
  EXPECT_GE(caps.MaxTextureHeight, 512u);
  // Both the source and the destination factor need these three modes, so the loop applies one set
  // of checks to each mask.
  for (DWORD blend : {caps.SrcBlendCaps, caps.DestBlendCaps}) {
    EXPECT_TRUE(blend & D3DPBLENDCAPS_ONE);
    EXPECT_TRUE(blend & D3DPBLENDCAPS_INVSRCALPHA);
    EXPECT_TRUE(blend & D3DPBLENDCAPS_INVDESTALPHA);
  }
  EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
  EXPECT_GT(caps.MaxPointSize, 1.0f);
  // No hardware vertex processing: only software processing is confirmed, with vs.1.1 shaders.
  EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
  // Comparing the masked value with the whole mask demands all three bits; testing the result of &
  // for truth would pass with a single one set.
  const DWORD linear = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MIPFLINEAR;
  EXPECT_EQ(caps.TextureFilterCaps & linear, linear);

  // A real adapter with an unsupported device type is reported as not available, whereas a
  // nonexistent adapter is an invalid call.
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
}

TEST_F(Direct3DTest, FormatChecksSayNoToWhatTheLayerDoesNotImplement) {
  // One query and its answer. The adapter format is fixed at X8R8G8B8 in the loop, so a row varies
  // just usage, resource type and format. The same format can appear with different answers:
  // X8R8G8B8 is fine as a plain texture but not as a render target texture or a depth surface.
  struct Case {
    DWORD usage;
    D3DRESOURCETYPE type;
    D3DFORMAT format;
    HRESULT expected;
  } cases[] = {
      {0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_X1R5G5B5, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_A1R5G5B5, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_L8, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_A8, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_DXT2, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
      {D3DUSAGE_DYNAMIC, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
      {0, D3DRTYPE_TEXTURE, D3DFMT_X4R4G4B4, D3DERR_NOTAVAILABLE},
      {0, D3DRTYPE_TEXTURE, D3DFMT_R3G3B2, D3DERR_NOTAVAILABLE},
      {0, D3DRTYPE_TEXTURE, D3DFMT_A8R3G3B2, D3DERR_NOTAVAILABLE},
      {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
      {0, D3DRTYPE_TEXTURE, D3DFMT_A8L8, D3DERR_NOTAVAILABLE},
      {0, D3DRTYPE_TEXTURE, D3DFMT_YUY2, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
      // The frame's depth search (D16, D24X8, D24S8, D24X4S4, D32) settles on D16.
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8, D3D_OK},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X4S4, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_R5G6B5, D3D_OK},
      {0, D3DRTYPE_VERTEXBUFFER, D3DFMT_VERTEXDATA, D3D_OK},
      {0, D3DRTYPE_INDEXBUFFER, D3DFMT_INDEX32, D3D_OK},
      {0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
        << "format " << c.format << " usage " << c.usage << " type " << c.type;
  }
  // DXT1 textures were accepted in the table, so what fails here is P8 as the display format. The
  // next call likewise changes only the device type.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_P8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);
  // Agrees with the table above: D16 is offered as a depth surface and pairs with the target, D32
  // is not offered and so cannot pair.
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16), D3D_OK);
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D32),
            D3DERR_NOTAVAILABLE);
}

TEST_F(Direct3DTest, MultisamplingIsNotAvailable) {
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_2_SAMPLES),
            D3DERR_NOTAVAILABLE);
  // Begins with parameters that CreateDevice otherwise accepts, as the next test's first case
  // shows, so the sample type is the reason for the refusal. Asking about the sample type gives
  // D3DERR_NOTAVAILABLE; trying to create a device with it gives D3DERR_INVALIDCALL.
  D3DPRESENT_PARAMETERS pp = WindowedParameters();
  pp.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
  IDirect3DDevice8* device = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device, nullptr);
}

TEST_F(Direct3DTest, CreateDeviceAcceptsOnlyWhatTheCapsOffer) {
  // One creation request. The adjust function changes the standard windowed parameters for that
  // case, and what names the case in a failure message. The lambdas capture nothing, which is what
  // lets them convert to a plain function pointer.
  struct Case {
    const char* what;
    D3DDEVTYPE type;
    DWORD behaviour;
    void (*adjust)(D3DPRESENT_PARAMETERS&);
    HRESULT expected;
  } cases[] = {
      {"software processing", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
       [](D3DPRESENT_PARAMETERS&) {}, D3D_OK},
      {"hardware processing", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, [](D3DPRESENT_PARAMETERS&) {},
       D3DERR_INVALIDCALL},
      {"mixed processing", D3DDEVTYPE_HAL, D3DCREATE_MIXED_VERTEXPROCESSING, [](D3DPRESENT_PARAMETERS&) {},
       D3DERR_INVALIDCALL},
      {"pure device", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE,
       [](D3DPRESENT_PARAMETERS&) {}, D3DERR_INVALIDCALL},
      {"no processing kind", D3DDEVTYPE_HAL, 0, [](D3DPRESENT_PARAMETERS&) {}, D3DERR_INVALIDCALL},
      {"reference device", D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, [](D3DPRESENT_PARAMETERS&) {},
       D3DERR_NOTAVAILABLE},
      {"listed full-screen mode", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
       [](D3DPRESENT_PARAMETERS& p) {
         p.Windowed = FALSE;
         p.BackBufferWidth = 800;
         p.BackBufferHeight = 600;
         // The format has to be set as well as the size, since a full-screen mode is matched on
         // its format too. This relies on the default configuration listing 800x600 in
         // D3DFMT_R5G6B5.
         p.BackBufferFormat = D3DFMT_R5G6B5;
       },
       D3D_OK},
      {"unlisted full-screen mode", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
       [](D3DPRESENT_PARAMETERS& p) {
         p.Windowed = FALSE;
         p.BackBufferWidth = 1600;
         p.BackBufferHeight = 1200;
       },
       D3DERR_INVALIDCALL},
      {"window in another format than the desktop", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
       [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_R5G6B5; }, D3DERR_INVALIDCALL},
      {"depth format not offered", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
       [](D3DPRESENT_PARAMETERS& p) { p.AutoDepthStencilFormat = D3DFMT_D32; }, D3DERR_INVALIDCALL},
      {"four back buffers", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
       [](D3DPRESENT_PARAMETERS& p) { p.BackBufferCount = 4; }, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    // Fresh parameters for each case: adjust edits them and CreateDevice writes into them, so a
    // shared copy would carry one case's changes into the next.
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    c.adjust(pp);
    IDirect3DDevice8* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, c.type, FakeWindow(), c.behaviour, &pp, &device), c.expected) << c.what;
    // A granted device must go before the next case. It holds a reference to the Direct3D object,
    // so keeping it would also upset the count checked in TearDown.
    if (device != nullptr) {
      EXPECT_EQ(device->Release(), 0u) << c.what;
    }
  }
}

TEST_F(Direct3DTest, CreateDeviceFillsInWhatTheCallerLeftOpen) {
  // Zero size, unknown format and zero back buffers mean that the caller leaves the choice open.
  // CreateDevice writes the values it settled on back into pp: the desktop's size and format, and
  // one back buffer.
  D3DPRESENT_PARAMETERS pp = WindowedParameters(0, 0);
  pp.BackBufferFormat = D3DFMT_UNKNOWN;
  pp.BackBufferCount = 0;
  IDirect3DDevice8* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            D3D_OK);
  const D3DDISPLAYMODE desktop = DisplayConfig{}.desktop;
  EXPECT_EQ(pp.BackBufferWidth, desktop.Width);
  EXPECT_EQ(pp.BackBufferHeight, desktop.Height);
  EXPECT_EQ(pp.BackBufferFormat, desktop.Format);
  EXPECT_EQ(pp.BackBufferCount, 1u);

  IDirect3DSurface8* backBuffer = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  // The surface itself must agree with the values reported in pp, not just the parameters.
  D3DSURFACE_DESC desc;
  ASSERT_EQ(backBuffer->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, desktop.Width);
  EXPECT_EQ(desc.Format, desktop.Format);
  EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
  D3DLOCKED_RECT locked;
  // Locking this back buffer for direct access is refused, so its pixels cannot be reached this
  // way.
  EXPECT_EQ(backBuffer->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  // Zero here counts the references handed out for the surface; the device is still alive and goes
  // on being used below.
  EXPECT_EQ(backBuffer->Release(), 0u);
  // With a single back buffer, index 0 is the only valid one.
  EXPECT_EQ(device->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3DERR_INVALIDCALL);

  // The device holds the Direct3D object until it goes.
  EXPECT_EQ(d3d8test::RefCount(d3d), 2u);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d8test::RefCount(d3d), 1u);
}

TEST_F(Direct3DTest, ABackendThatCannotStartFailsTheCreation) {
  // The factory is shared state outside the fixture. The checks below use EXPECT, not ASSERT, so
  // that a failure still reaches the line that restores it; otherwise later tests would inherit a
  // factory that yields no backend.
  plat::d3d8::SetBackendFactory([](const plat::d3d8::BackendParams&) { return nullptr; });
  D3DPRESENT_PARAMETERS pp = WindowedParameters();
  IDirect3DDevice8* device = nullptr;
  // The parameters are valid, so the error is D3DERR_NOTAVAILABLE and not the D3DERR_INVALIDCALL
  // given for a bad request.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(device, nullptr);
  // An empty function removes the failing factory again.
  plat::d3d8::SetBackendFactory({});
}

TEST_F(Direct3DTest, AnswersOnlyItsOwnInterface) {
  void* object = nullptr;
  ASSERT_EQ(d3d->QueryInterface(IID_IDirect3D8, &object), S_OK);
  EXPECT_EQ(object, d3d);
  // A successful query adds a reference, taking the count from 1 to 2, so releasing it leaves the
  // fixture's own.
  EXPECT_EQ(static_cast<IDirect3D8*>(object)->Release(), 1u);
  EXPECT_EQ(d3d->QueryInterface(IID_IDirect3DDevice8, &object), E_NOINTERFACE);
  // The pointer still held d3d from the first query, so null proves that the failed query cleared
  // it.
  EXPECT_EQ(object, nullptr);
}

}  // namespace
