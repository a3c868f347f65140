// The GL backend in other processes: a window under a virtual X server and a device in a
// process without any display.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/thread/message_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/platform/d3d8/run_process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace d3d8gltest {
namespace {

using plat::d3d8::RgbaImage;

// The child's half of a test runs only when the parent started it with this variable.
const char* ChildRole() { return std::getenv("VEK_GL_CHILD"); }

Finished RunSelf(const std::string& test, const std::string& role, std::vector<std::string> prefix,
                 const std::vector<std::string>& unset) {
  prefix.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  prefix.push_back("--gtest_filter=" + test);
  return RunProcess(prefix, {"VEK_GL_CHILD=" + role, "LIBGL_ALWAYS_SOFTWARE=1"}, unset);
}

// A scene with depth, blending, textures, transformed and screen-space geometry.
RgbaImage DrawScene(IDirect3DDevice8* device) {
  IDirect3DTexture8* texture = nullptr;
  EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  D3DLOCKED_RECT locked;
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int i = 0; i < 16; ++i) static_cast<DWORD*>(locked.pBits)[i] = (i + i / 4) % 2 ? 0xFFFFFFFF : 0x80FF4000;
  EXPECT_EQ(texture->UnlockRect(0), D3D_OK);

  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0), D3D_OK);
  EXPECT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  const D3DMATRIX projection = PerspectiveFovLH(1.2f, 1.0f, 1.0f, 50.0f);
  const D3DMATRIX world = Multiply(RotationY(0.7f), Translation(0.0f, 0.0f, 3.0f));
  EXPECT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
  EXPECT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
  EXPECT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  const LitVertex panel[4] = {{-1, 1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                              {1, 1, 0, 0, 0, -1, 0xFFFFFF00, 2, 0},
                              {-1, -1, 0, 0, 0, -1, 0xFF00FFFF, 0, 2},
                              {1, -1, 0, 0, 0, -1, 0xFFFF00FF, 2, 2}};
  EXPECT_EQ(device->SetTexture(0, texture), D3D_OK);
  EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
  EXPECT_EQ(device->SetVertexShader(kLitFvf), D3D_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, panel, sizeof(LitVertex)), D3D_OK);
  EXPECT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  EXPECT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  EXPECT_EQ(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
  EXPECT_EQ(device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), D3D_OK);
  EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE), D3D_OK);
  const RhwVertex overlay[4] = {{4, 40, 0, 1, 0x8000FF00}, {60, 36, 0, 1, 0x80FF0000}, {4, 60, 0, 1, 0x800000FF},
                                {60, 60, 0, 1, 0x80FFFFFF}};
  EXPECT_EQ(device->SetVertexShader(kRhwFvf), D3D_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, overlay, sizeof(RhwVertex)), D3D_OK);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  texture->Release();
  RgbaImage image;
  EXPECT_EQ(plat::d3d8::ReadBackBuffer(device, &image), D3D_OK);
  return image;
}

IDirect3DDevice8* MakeDevice(IDirect3D8* d3d, plat::d3d8::GlSurface surface) {
  plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(surface));
  D3DPRESENT_PARAMETERS pp = SmallParameters(64, 64);
  IDirect3DDevice8* device = nullptr;
  const HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, FakeWindow(),
                                       D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device);
  plat::d3d8::SetBackendFactory({});
  EXPECT_EQ(hr, D3D_OK);
  return device;
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// What the X server shows of the one top-level window of the given size, read with the X
// protocol, not through GL. Empty until the window is mapped and shows something.
RgbaImage WindowPixels(UINT width, UINT height) {
  RgbaImage image;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return image;
  XSetErrorHandler(IgnoreXError);
  XSync(display, False);
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(display, root, &root, &parent, &children, &count);
  for (unsigned int i = 0; i < count && image.pixels.empty(); ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable ||
        attributes.width != static_cast<int>(width) || attributes.height != static_cast<int>(height)) {
      continue;
    }
    XImage* shot = XGetImage(display, children[i], 0, 0, width, height, AllPlanes, ZPixmap);
    if (shot == nullptr) continue;
    image.width = width;
    image.height = height;
    for (UINT y = 0; y < height; ++y) {
      for (UINT x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(shot, static_cast<int>(x), static_cast<int>(y));
        const auto channel = [&](unsigned long mask) {
          int shift = 0;
          while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
          }
          return static_cast<BYTE>(((pixel >> shift) & mask) * 255 / (mask != 0 ? mask : 1));
        };
        image.pixels.push_back(channel(shot->red_mask));
        image.pixels.push_back(channel(shot->green_mask));
        image.pixels.push_back(channel(shot->blue_mask));
        image.pixels.push_back(255);
      }
    }
    XDestroyImage(shot);
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(display);
  return image;
}

std::size_t Differing(const RgbaImage& a, const RgbaImage& b) {
  std::size_t off = 0;
  for (UINT y = 0; y < a.height; ++y) {
    for (UINT x = 0; x < a.width; ++x) off += ColorNear(PixelAt(a, x, y), PixelAt(b, x, y), 0) ? 0 : 1;
  }
  return off;
}

// The same scene drawn in a window and headless: the window shows, pixel for pixel, what the
// headless device reads back, and so does the windowed device's own read-back.
TEST(GlWindowTest, WindowShowsWhatTheHeadlessDeviceDraws) {
  const char* role = ChildRole();
  if (role == nullptr) {
    const Finished child = RunSelf("GlWindowTest.WindowShowsWhatTheHeadlessDeviceDraws", "window",
                                   {"xvfb-run", "-a", "-s", "-screen 0 320x240x24"}, {});
    EXPECT_EQ(child.status, 0) << child.output;
    return;
  }
  ASSERT_STREQ(role, "window");
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  IDirect3DDevice8* headless = MakeDevice(d3d, plat::d3d8::GlSurface::Headless);
  IDirect3DDevice8* windowed = MakeDevice(d3d, plat::d3d8::GlSurface::Window);
  ASSERT_NE(headless, nullptr);
  ASSERT_NE(windowed, nullptr);
  const RgbaImage expected = DrawScene(headless);
  // A scene worth comparing: the textured panel, the blended overlay and the background.
  std::set<std::uint32_t> colours;
  for (UINT i = 0; i < expected.width * expected.height; ++i) {
    std::uint32_t rgb;
    std::memcpy(&rgb, expected.pixels.data() + i * 4, 4);
    colours.insert(rgb);
  }
  EXPECT_GT(colours.size(), 100u);
  const RgbaImage readBack = DrawScene(windowed);
  ASSERT_EQ(readBack.width, expected.width);
  EXPECT_EQ(Differing(readBack, expected), 0u);
  // The server takes the frame from the swap in its own time: present again until it shows, for
  // at most a time far beyond that on a loaded machine.
  RgbaImage shown;
  for (const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);;) {
    shown = WindowPixels(64, 64);
    if ((!shown.pixels.empty() && Differing(shown, expected) == 0) || std::chrono::steady_clock::now() > giveUp) break;
    ASSERT_EQ(windowed->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    usleep(20000);
  }
  ASSERT_FALSE(shown.pixels.empty()) << "no 64x64 window on the X server";
  EXPECT_EQ(Differing(shown, expected), 0u);
  if (Differing(shown, expected) != 0) {
    (void)plat::d3d8::WritePng(ActualPicturePath("window_shown.png").string(), shown);
    (void)plat::d3d8::WritePng(ActualPicturePath("window_expected.png").string(), expected);
  }
  EXPECT_EQ(windowed->Release(), 0u);
  EXPECT_EQ(headless->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A device drawing into an on-screen window and a headless device take turns on the display
// thread, each call binding its own context: each device's frames are its own, every time.
TEST(GlWindowTest, AScreenWindowDeviceAndAHeadlessDeviceTakeTurnsOnOneThread) {
  const char* role = ChildRole();
  if (role == nullptr) {
    const Finished child = RunSelf("GlWindowTest.AScreenWindowDeviceAndAHeadlessDeviceTakeTurnsOnOneThread", "turns",
                                   {"xvfb-run", "-a", "-s", "-screen 0 320x240x24"}, {});
    EXPECT_EQ(child.status, 0) << child.output;
    return;
  }
  ASSERT_STREQ(role, "turns");
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  IDirect3DDevice8* headless = MakeDevice(d3d, plat::d3d8::GlSurface::Headless);
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = L"vekglturns";
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(0, L"vekglturns", L"Turns", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 160, nullptr,
                               nullptr, nullptr, nullptr);
  HWND view = CreateWindowExW(0, L"vekglturns", L"", WS_CHILD | WS_VISIBLE, 10, 40, 64, 64, frame, nullptr, nullptr,
                              nullptr);
  plat::screen::Pump();
  plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Window));
  D3DPRESENT_PARAMETERS pp = SmallParameters(64, 64);
  pp.hDeviceWindow = view;
  IDirect3DDevice8* windowed = nullptr;
  ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, frame, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &windowed),
            D3D_OK);
  plat::d3d8::SetBackendFactory({});
  ASSERT_NE(headless, nullptr);
  const auto frameOf = [](IDirect3DDevice8* device, D3DCOLOR colour) {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    RgbaImage image;
    EXPECT_EQ(plat::d3d8::ReadBackBuffer(device, &image), D3D_OK);
    return image.pixels.empty() ? Rgba{} : PixelAt(image, 32, 32);
  };
  // The screen's own present, with no context bound, leaves the window's bound behind the devices'
  // backs; a headless turn and then a window turn follow it.
  const struct {
    IDirect3DDevice8* device;
    D3DCOLOR colour;
    Rgba expected;
    bool screenPresentsFirst;
  } turns[] = {{windowed, 0xFFFF0000, Rgba{255, 0, 0, 255}, false},
               {headless, 0xFF00FF00, Rgba{0, 255, 0, 255}, false},
               {windowed, 0xFF0000FF, Rgba{0, 0, 255, 255}, false},
               {headless, 0xFFFFFF00, Rgba{255, 255, 0, 255}, true},
               {windowed, 0xFF00FFFF, Rgba{0, 255, 255, 255}, false},
               {headless, 0xFFFF00FF, Rgba{255, 0, 255, 255}, true},
               {headless, 0xFF808080, Rgba{128, 128, 128, 255}, true},
               {windowed, 0xFFFFFFFF, Rgba{255, 255, 255, 255}, false}};
  for (std::size_t i = 0; i < std::size(turns); ++i) {
    if (turns[i].screenPresentsFirst) {
      EXPECT_TRUE(plat::screen::PresentWindow(frame)) << "turn " << i;
    }
    EXPECT_TRUE(ColorNear(frameOf(turns[i].device, turns[i].colour), turns[i].expected, 0)) << "turn " << i;
    plat::screen::Pump();
    loop.PumpPending();
  }
  // The view goes while its device's context is bound: nothing of it may stay bound.
  DestroyWindow(view);
  EXPECT_EQ(windowed->Release(), 0u);
  EXPECT_TRUE(ColorNear(frameOf(headless, 0xFF0000FF), Rgba{0, 0, 255, 255}, 0));
  EXPECT_EQ(headless->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(frame);
  plat::screen::Pump();
  plat::screen::Close();
}

// A process that has no display at all still makes a headless device and draws.
TEST(GlHeadlessTest, DrawsInAProcessWithoutDisplay) {
  const char* role = ChildRole();
  if (role == nullptr) {
    const Finished child = RunSelf("GlHeadlessTest.DrawsInAProcessWithoutDisplay", "headless", {},
                                   {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"});
    EXPECT_EQ(child.status, 0) << child.output;
    return;
  }
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  IDirect3DDevice8* device = MakeDevice(d3d, plat::d3d8::GlSurface::Headless);
  ASSERT_NE(device, nullptr);
  const RgbaImage image = DrawScene(device);
  EXPECT_TRUE(ColorNear(PixelAt(image, 1, 1), Rgba{0x20, 0x30, 0x40, 255}, 0));
  EXPECT_EQ(device->Release(), 0u);
  // Without a display there is no window to make.
  plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Window));
  D3DPRESENT_PARAMETERS pp = SmallParameters(64, 64);
  IDirect3DDevice8* windowed = nullptr;
  EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                              &pp, &windowed),
            D3DERR_NOTAVAILABLE);
  plat::d3d8::SetBackendFactory({});
  EXPECT_EQ(d3d->Release(), 0u);
}

}  // namespace
}  // namespace d3d8gltest
