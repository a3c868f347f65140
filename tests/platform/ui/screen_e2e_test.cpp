// The window model on an X server (one Xvfb for the whole program): a captioned frame with a menu
// and its viewport child shown through SDL2, read back with XGetImage, driven with XTest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include <SDL2/SDL_clipboard.h>
#include <SDL2/SDL_stdinc.h>

#include <cstring>

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/d3d8.h"
#include "platform/gdi/wingdi.h"
#include "platform/d3d8/device_gl.h"
#include "platform/input/dinput.h"
#include "platform/text/convert.h"
#include "platform/thread/win_thread.h"
#include "platform/input/input.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_child.h"

// Last: the X headers define names (None, Bool, Status) that others use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> g_seen;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_LBUTTONUP: case WM_MOUSEWHEEL: case WM_CHAR: case WM_KEYDOWN:
      g_seen.push_back({hwnd, message, wParam, lParam});
      return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void Fill(HWND hwnd, DWORD colour) {
  auto surface = plat::GetWindowSurface(hwnd);
  std::fill(surface->pixels.begin(), surface->pixels.end(), colour);
}

// The bound of every wait here: far beyond any of them on a loaded machine, so reached only when
// what is awaited never comes.
constexpr auto kPatience = std::chrono::seconds(20);

// One pass of the display thread: the screen brought in line with the model, then what that
// posted handled.
void PumpOnce(plat::MessageLoop& loop) {
  plat::screen::Pump();
  loop.PumpPending();
}

// Pumps until `done` holds, asking it about every `every` (a check that draws a frame asks
// seldom); false only after kPatience.
bool PumpUntil(plat::MessageLoop& loop, const std::function<bool()>& done,
               std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    PumpOnce(loop);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > giveUp) return false;
    const auto next = std::chrono::steady_clock::now() + every;
    do {
      (void)loop.WaitForWork(5);  // posted work ends it early; X input is read at the next pass
      PumpOnce(loop);
    } while (std::chrono::steady_clock::now() < next);
  }
}

// The pace of checks that present a frame each time.
constexpr auto kFramePace = std::chrono::milliseconds(40);

DWORD ScreenPixel(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<DWORD>(p & 0xFFFFFF);
}

const Seen* Find(UINT message) {
  for (const Seen& s : g_seen)
    if (s.message == message) return &s;
  return nullptr;
}

POINT ClientPoint(LPARAM l) {
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(l))), static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(l)))};
}

// A windowed device of `width` x `height` presenting into `viewport` on the GL backend.
IDirect3DDevice8* MakeWindowDevice(IDirect3D8* d3d, HWND frame, HWND viewport, UINT width, UINT height,
                                   D3DFORMAT depth = D3DFMT_D16) {
  plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Window));
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = viewport;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = depth;
  IDirect3DDevice8* device = nullptr;
  if (d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, frame, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device) !=
      D3D_OK)
    device = nullptr;
  plat::d3d8::SetBackendFactory({});
  return device;
}

TEST(ScreenE2e, FrameShowsDrawsAndTakesInput) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  WNDCLASSW wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"vekscreene2e";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND frame = CreateWindowExW(0, L"vekscreene2e", L"Vek", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1024, 721, nullptr,
                               reinterpret_cast<HMENU>(0x7E000065), nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  RECT client;
  GetClientRect(frame, &client);
  HWND view = CreateWindowExW(0, L"vekscreene2e", L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, frame,
                              reinterpret_cast<HMENU>(0xE900), nullptr, nullptr);
  HWND viewport = CreateWindowExW(0, L"vekscreene2e", L"", WS_CHILD | WS_VISIBLE, 0, 93, 1020, 570, view,
                                  reinterpret_cast<HMENU>(1050), nullptr, nullptr);
  ASSERT_NE(viewport, nullptr);
  POINT origin{0, 0};
  ClientToScreen(viewport, &origin);
  EXPECT_EQ(origin, (POINT{0, 146}));
  // Grey GDI painting around the viewport; in it, a device that clears red. Its own GDI pixels
  // (blue) are covered by the device's frame.
  Fill(frame, 0x808080);
  Fill(view, 0x808080);
  Fill(viewport, 0x0000FF);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice8* device = MakeWindowDevice(d3d, frame, viewport, 1020, 570);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  DWORD red = 0, grey = 0, caption = 0;
  PumpUntil(loop, [&] {
    red = ScreenPixel(display, 10, 200);
    grey = ScreenPixel(display, 10, 100);
    caption = ScreenPixel(display, 10, 20);
    return red == 0xFF0000 && grey == 0x808080 && caption == plat::screen::kCaptionColour;
  });
  EXPECT_EQ(red, 0xFF0000u);
  EXPECT_EQ(grey, 0x808080u);
  EXPECT_EQ(caption, plat::screen::kCaptionColour);
  EXPECT_EQ(ScreenPixel(display, 10, 40), plat::screen::kMenuBarColour);
  // The painting right of and below the device's frame shows too.
  EXPECT_EQ(ScreenPixel(display, 1022, 300), 0x808080u);
  EXPECT_EQ(ScreenPixel(display, 10, 718), 0x808080u);
  EXPECT_EQ(ScreenPixel(display, 1019, 715), 0xFF0000u);

  // A click in the viewport arrives at its client point.
  g_seen.clear();
  XTestFakeMotionEvent(display, -1, 100, 300, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  PumpUntil(loop, [] { return Find(WM_LBUTTONUP) != nullptr; });
  ASSERT_NE(Find(WM_LBUTTONDOWN), nullptr);
  ASSERT_NE(Find(WM_LBUTTONUP), nullptr);
  EXPECT_EQ(Find(WM_LBUTTONDOWN)->hwnd, viewport);
  EXPECT_EQ(ClientPoint(Find(WM_LBUTTONDOWN)->lParam), (POINT{100, 154}));
  POINT pos;
  GetCursorPos(&pos);
  EXPECT_EQ(pos, (POINT{100, 300}));

  // With capture, a release outside every window still comes to the capturing one. (The press
  // on the point just clicked comes as a double click.)
  g_seen.clear();
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  ASSERT_TRUE(PumpUntil(loop, [] { return Find(WM_LBUTTONDOWN) != nullptr || Find(WM_LBUTTONDBLCLK) != nullptr; }));
  SetCapture(viewport);
  XTestFakeMotionEvent(display, -1, 1200, 900, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  PumpUntil(loop, [] { return Find(WM_LBUTTONUP) != nullptr; });
  ReleaseCapture();
  ASSERT_NE(Find(WM_LBUTTONUP), nullptr);
  EXPECT_EQ(Find(WM_LBUTTONUP)->hwnd, viewport);
  EXPECT_EQ(ClientPoint(Find(WM_LBUTTONUP)->lParam), (POINT{1200, 754}));

  // The wheel: one notch each way, ±120, the point in screen coordinates.
  XTestFakeMotionEvent(display, -1, 100, 300, CurrentTime);
  g_seen.clear();
  for (unsigned button : {4u, 5u}) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
  }
  XFlush(display);
  PumpUntil(loop, [] {
    int n = 0;
    for (const Seen& s : g_seen) n += s.message == WM_MOUSEWHEEL;
    return n == 2;
  });
  std::vector<int> deltas;
  for (const Seen& s : g_seen)
    if (s.message == WM_MOUSEWHEEL) {
      deltas.push_back(static_cast<SHORT>(HIWORD(s.wParam)));
      EXPECT_EQ(ClientPoint(s.lParam), (POINT{100, 300}));
    }
  EXPECT_EQ(deltas, (std::vector<int>{120, -120}));

  // Holding A: the DirectInput keyboard and the key table both see it.
  IDirectInput8W* di = nullptr;
  ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, reinterpret_cast<void**>(&di), nullptr), DI_OK);
  IDirectInputDevice8W* kb = nullptr;
  ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &kb, nullptr), DI_OK);
  ASSERT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  ASSERT_EQ(kb->SetCooperativeLevel(frame, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  ASSERT_EQ(kb->Acquire(), DI_OK);
  g_seen.clear();
  const KeyCode a = XKeysymToKeycode(display, XK_a);
  XTestFakeKeyEvent(display, a, True, CurrentTime);
  XFlush(display);
  PumpUntil(loop, [] { return Find(WM_KEYDOWN) != nullptr; });
  BYTE state[256] = {};
  ASSERT_EQ(kb->GetDeviceState(sizeof state, state), DI_OK);
  EXPECT_EQ(state[DIK_A] & 0x80, 0x80);
  EXPECT_NE(GetKeyState('A') & 0x8000, 0);
  XTestFakeKeyEvent(display, a, False, CurrentTime);
  XFlush(display);
  PumpUntil(loop, [&] {
    return kb->GetDeviceState(sizeof state, state) == DI_OK && state[DIK_A] == 0 && (GetKeyState('A') & 0x8000) == 0;
  });
  ASSERT_EQ(kb->GetDeviceState(sizeof state, state), DI_OK);
  EXPECT_EQ(state[DIK_A], 0);
  EXPECT_EQ(GetKeyState('A') & 0x8000, 0);
  kb->Release();
  di->Release();

  // Ctrl+C typed gives the control code 3.
  g_seen.clear();
  const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L), c = XKeysymToKeycode(display, XK_c);
  XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(display, c, True, CurrentTime);
  XTestFakeKeyEvent(display, c, False, CurrentTime);
  XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
  XFlush(display);
  PumpUntil(loop, [] { return Find(WM_CHAR) != nullptr; });
  ASSERT_NE(Find(WM_CHAR), nullptr);
  EXPECT_EQ(Find(WM_CHAR)->wParam, 3u);

  // The thread's Run with an idle handler that always wants more still takes the server's input:
  // a click ends it.
  g_seen.clear();
  int idles = 0;
  bool clicked = false;
  const int code = loop.Run(
      [&](LONG) {
        if (++idles == 20) {
          XTestFakeButtonEvent(display, 1, True, CurrentTime);
          XTestFakeButtonEvent(display, 1, False, CurrentTime);
          XFlush(display);
        }
        if (!clicked && Find(WM_LBUTTONUP)) {
          clicked = true;
          PostQuitMessage(9);
        }
        return true;
      });
  EXPECT_EQ(code, 9);
  EXPECT_GT(idles, 20);
  EXPECT_TRUE(clicked);

  // With a window on screen, clipboard text goes to the X11 clipboard and back.
  const std::wstring text = L"Vek \U0001F600";
  ASSERT_TRUE(OpenClipboard(frame));
  EmptyClipboard();
  const std::string utf16 = plat::WideToUtf16LeBytes(text);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, utf16.size() + 2);
  std::memcpy(GlobalLock(block), utf16.data(), utf16.size());
  GlobalUnlock(block);
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
  char* shared = SDL_GetClipboardText();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(plat::Utf8ToWide(shared), text);
  SDL_free(shared);
  SDL_SetClipboardText("from another program");
  ASSERT_TRUE(OpenClipboard(frame));
  HANDLE got = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(got, nullptr);
  const auto* bytes = static_cast<const char*>(GlobalLock(static_cast<HGLOBAL>(got)));
  EXPECT_EQ(plat::Utf16LeBytesToWide(std::string_view(bytes, GlobalSize(static_cast<HGLOBAL>(got)) - 2)),
            L"from another program");
  GlobalUnlock(static_cast<HGLOBAL>(got));
  CloseClipboard();

  XCloseDisplay(display);
  device->Release();
  d3d->Release();
  DestroyWindow(frame);
  PumpOnce(loop);
  plat::screen::Close();
}

// A bubble (an owned pop-up with a shape) and an overlay over the view stay above the device's
// frame; the bubble has no window of its own: outside its shape the device's frame shows.
TEST(ScreenE2e, BubbleAndOverlayShowAboveTheDeviceFrame) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  WNDCLASSW wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"vekscreenbubble";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND frame = CreateWindowExW(0, L"vekscreenbubble", L"Vek", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  HWND view = CreateWindowExW(0, L"vekscreenbubble", L"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 446, frame, nullptr, nullptr,
                              nullptr);
  HWND viewport = CreateWindowExW(0, L"vekscreenbubble", L"", WS_CHILD | WS_VISIBLE, 0, 93, 600, 300, view, nullptr,
                                  nullptr, nullptr);
  Fill(view, 0x808080);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice8* device = MakeWindowDevice(d3d, frame, viewport, 600, 300);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0), D3D_OK);

  // The viewport starts at screen y 34 + 93 = 127. The bubble: 40 x 20 at (100, 200), its left
  // half inside; the overlay: a 30 x 10 blue band at (300, 57) of the viewport, the device's window.
  SetActiveWindow(frame);
  HWND bubble = CreateWindowExW(0, L"vekscreenbubble", L"", WS_POPUP, 100, 200, 40, 20, frame, nullptr, nullptr, nullptr);
  ASSERT_NE(bubble, nullptr);
  Fill(bubble, 0x00FF00);
  auto shape = std::make_shared<plat::WindowShape>();
  shape->width = 40;
  shape->height = 20;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) shape->inside.push_back(x < 20 ? 1 : 0);
  ASSERT_TRUE(plat::SetWindowShape(bubble, shape));
  ShowWindow(bubble, SW_SHOWNOACTIVATE);
  auto overlay = std::make_shared<plat::WindowOverlay>();
  overlay->left = 300;
  overlay->top = 57;
  overlay->width = 30;
  overlay->height = 10;
  overlay->pixels.assign(300, 0xFF0000FFu);
  ASSERT_TRUE(plat::SetWindowOverlay(viewport, overlay));
  // An overlay of the view reaching down into the viewport lies under it: the device's frame covers
  // that part.
  auto tall = std::make_shared<plat::WindowOverlay>(*overlay);
  tall->top = 50;
  tall->height = 60;
  tall->pixels.assign(1800, 0xFF0000FFu);
  ASSERT_TRUE(plat::SetWindowOverlay(view, tall));
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  struct Probe {
    int x, y;
    DWORD colour;
  } probes[] = {
      {110, 210, 0x00FF00},  // inside the bubble's shape
      {130, 210, 0xFF0000},  // in its rectangle, outside its shape: the device's frame
      {50, 300, 0xFF0000},   // the device's frame elsewhere
      {310, 127 + 62, 0x0000FF},  // the viewport's overlay
      {310, 127 + 72, 0xFF0000},  // below it
      {310, 34 + 55, 0x0000FF},   // the view's overlay above the viewport
      {310, 127 + 5, 0xFF0000},   // the view's overlay under the viewport
      {10, 60, 0x808080},    // the view above the viewport
  };
  std::vector<DWORD> seen(std::size(probes));
  PumpUntil(loop, [&] {
    bool all = true;
    for (std::size_t i = 0; i < std::size(probes); ++i) {
      seen[i] = ScreenPixel(display, probes[i].x, probes[i].y);
      all = all && seen[i] == probes[i].colour;
    }
    if (all) return true;
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    return false;
  }, kFramePace);
  for (std::size_t i = 0; i < std::size(probes); ++i)
    EXPECT_EQ(seen[i], probes[i].colour) << probes[i].x << "," << probes[i].y;
  // Shown, the bubble did not take the activation.
  EXPECT_EQ(GetActiveWindow(), frame);

  // Hidden, the bubble leaves the device's frame.
  ShowWindow(bubble, SW_HIDE);
  DWORD after = 0;
  PumpUntil(loop, [&] {
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    after = ScreenPixel(display, 110, 210);
    return after == 0xFF0000;
  }, kFramePace);
  EXPECT_EQ(after, 0xFF0000u);

  XCloseDisplay(display);
  device->Release();
  d3d->Release();
  DestroyWindow(bubble);
  DestroyWindow(frame);
  PumpOnce(loop);
  plat::screen::Close();
}

// The view draws through its DC over the viewport its device presents into: without
// WS_CLIPCHILDREN the drawing shows over the device's frame until the device's next frame, with it
// the frame stays.
TEST(ScreenE2e, AViewsDrawingCoversTheDevicesFrameUntilItsNextFrameUnlessItClipsItsChildren) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"vekscreenoverchildren";
  ASSERT_NE(RegisterClassW(&wc), 0);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The viewport starts at screen y 34 + 93; the blue band crosses its top edge.
  const RECT band{100, 60, 200, 150};
  const POINT overFrame{150, 34 + 120}, aboveFrame{150, 34 + 80};
  // The first present follows the device's clear with no pass of the screen between, as a view
  // presents the frame it drew.
  const auto waitFor = [&](POINT p, DWORD colour, IDirect3DDevice8* presenting) {
    DWORD seen = 0;
    if (presenting) {
      EXPECT_EQ(presenting->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    PumpUntil(loop, [&] {
      seen = ScreenPixel(display, p.x, p.y);
      if (seen != colour && presenting) {
        EXPECT_EQ(presenting->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      }
      return seen == colour;
    }, kFramePace);
    return seen;
  };
  for (const DWORD clip : {DWORD{0}, WS_CLIPCHILDREN}) {
    SCOPED_TRACE(clip);
    HWND frame = CreateWindowExW(0, L"vekscreenoverchildren", L"Vek", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640,
                                 480, nullptr, nullptr, nullptr, nullptr);
    HWND view = CreateWindowExW(0, L"vekscreenoverchildren", L"", WS_CHILD | WS_VISIBLE | clip, 0, 0, 640, 446, frame,
                                nullptr, nullptr, nullptr);
    HWND viewport = CreateWindowExW(0, L"vekscreenoverchildren", L"", WS_CHILD | WS_VISIBLE, 0, 93, 600, 300, view,
                                    nullptr, nullptr, nullptr);
    ASSERT_NE(viewport, nullptr);
    Fill(view, 0x808080);
    IDirect3DDevice8* device = MakeWindowDevice(d3d, frame, viewport, 600, 300);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(waitFor(overFrame, 0xFF0000, device), 0xFF0000u);

    HDC dc = GetDC(view);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 0xFF));
    FillRect(dc, &band, blue);
    DeleteObject(blue);
    ReleaseDC(view, dc);
    EXPECT_EQ(waitFor(aboveFrame, 0x0000FF, nullptr), 0x0000FFu);
    // The band's pass is on screen: over the device's frame it shows, or the frame stays.
    const DWORD over = clip ? 0xFF0000u : 0x0000FFu;
    EXPECT_EQ(waitFor(overFrame, over, nullptr), over);
    EXPECT_EQ(ScreenPixel(display, 250, overFrame.y), 0xFF0000u);  // beside the band

    // The device's next frame covers the band.
    EXPECT_EQ(waitFor(overFrame, 0xFF0000, device), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(display, aboveFrame.x, aboveFrame.y), 0x0000FFu);
    device->Release();
    DestroyWindow(frame);
    PumpOnce(loop);
  }
  XCloseDisplay(display);
  d3d->Release();
  plat::screen::Close();
}

// The whole window as the screen shows it while a device presents, against the window composed
// without the device (ComposedPixels): equal outside the device's frame; inside it the device's
// red, except where something lies above the frame (a half-transparent overlay of the device's
// window over the grey painting under it, a bubble). Checked again after the caption's title
// changes between frames.
// A captioned top-level window at (0, 0) of window class `name` (registered here), with a grey
// view filling its client area: the frame devices present into in the cases below.
struct FramedView {
  HWND frame = nullptr;
  HWND view = nullptr;
};

FramedView MakeFramedView(const wchar_t* name, int width, int height, HMENU menu = nullptr) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = name;
  FramedView made;
  if (RegisterClassW(&wc) == 0) return made;
  made.frame = CreateWindowExW(0, name, L"Vek", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height, nullptr, menu,
                               nullptr, nullptr);
  if (made.frame == nullptr) return made;
  RECT client;
  GetClientRect(made.frame, &client);
  made.view = CreateWindowExW(0, name, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, made.frame,
                              nullptr, nullptr, nullptr);
  if (made.view != nullptr) Fill(made.view, 0x808080);
  return made;
}

TEST(ScreenE2e, WhatAFrameShowsMatchesTheComposedWindowAroundAndAboveTheDevice) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_STRING, 1, L"&File");
  AppendMenuW(bar, MF_STRING, 2, L"&View");
  constexpr int kW = 640, kH = 480;
  const FramedView made = MakeFramedView(L"vekscreenmatch", kW, kH, bar);
  HWND frame = made.frame, view = made.view;
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(view, nullptr);
  HWND viewport = CreateWindowExW(0, L"vekscreenmatch", L"", WS_CHILD | WS_VISIBLE, 20, 30, 560, 300, view, nullptr,
                                  nullptr, nullptr);
  Fill(viewport, 0x0000FF);
  auto overlay = std::make_shared<plat::WindowOverlay>();
  overlay->left = 500;
  overlay->top = -20;
  overlay->width = 100;
  overlay->height = 60;
  overlay->pixels.assign(6000, 0x800000FFu);
  ASSERT_TRUE(plat::SetWindowOverlay(viewport, overlay));
  SetActiveWindow(frame);
  HWND bubble = CreateWindowExW(0, L"vekscreenmatch", L"", WS_POPUP, 100, 200, 40, 20, frame, nullptr, nullptr, nullptr);
  Fill(bubble, 0x00FF00);
  auto shape = std::make_shared<plat::WindowShape>();
  shape->width = 40;
  shape->height = 20;
  shape->inside.assign(800, 1);
  ASSERT_TRUE(plat::SetWindowShape(bubble, shape));
  ShowWindow(bubble, SW_SHOWNOACTIVATE);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice8* device = MakeWindowDevice(d3d, frame, viewport, 560, 300);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0), D3D_OK);
  RECT device_rect;
  GetWindowRect(viewport, &device_rect);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  // The first differing pixel, or an empty string.
  const auto mismatch = [&]() -> std::string {
    std::vector<DWORD> composed;
    int w = 0, h = 0;
    if (!plat::screen::ComposedPixels(frame, &composed, &w, &h) || w != kW || h != kH) return "not composed";
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, kW, kH, AllPlanes, ZPixmap);
    if (!image) return "no screen";
    std::string found;
    for (int y = 0; y < kH && found.empty(); ++y)
      for (int x = 0; x < kW && found.empty(); ++x) {
        const DWORD shown = static_cast<DWORD>(XGetPixel(image, x, y) & 0xFFFFFF);
        const DWORD drawn = composed[static_cast<std::size_t>(y) * kW + x] & 0xFFFFFF;
        const bool inDevice = x >= device_rect.left && x < device_rect.right && y >= device_rect.top &&
                              y < device_rect.bottom;
        const DWORD expected = inDevice && drawn == 0x808080 ? 0xFF0000 : drawn;
        if (shown != expected) found = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(shown);
      }
    XDestroyImage(image);
    return found;
  };
  const auto presentUntilMatched = [&] {
    std::string last;
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    PumpUntil(loop, [&] {
      last = mismatch();
      if (last.empty()) return true;
      EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      return false;
    }, kFramePace);
    return last;
  };
  EXPECT_EQ(presentUntilMatched(), "");
  // The overlay blends with the painting under the device's frame, not with the device's window.
  std::vector<DWORD> composed;
  ASSERT_TRUE(plat::screen::ComposedPixels(frame, &composed, nullptr, nullptr));
  const POINT blended{device_rect.left + 510, device_rect.top + 10};
  EXPECT_EQ(composed[static_cast<std::size_t>(blended.y) * kW + blended.x] & 0xFFFFFF, 0x4040C0u);

  SetWindowTextW(frame, L"Another title");
  EXPECT_EQ(presentUntilMatched(), "");

  XCloseDisplay(display);
  device->Release();
  d3d->Release();
  DestroyWindow(bubble);
  DestroyWindow(frame);
  PumpOnce(loop);
  plat::screen::Close();
}

// The scene both devices draw: a clear, a cleared rectangle, and in a smaller viewport a triangle
// turned clockwise, one counter-clockwise (culled) and a farther one behind the first (hidden).
void DrawTestScene(IDirect3DDevice8* device) {
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  const D3DVIEWPORT8 whole{0, 0, 320, 200, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&whole), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0), D3D_OK);
  const D3DRECT band{10, 10, 110, 60};
  ASSERT_EQ(device->Clear(1, &band, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  const D3DVIEWPORT8 half{160, 100, 160, 100, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&half), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
  const Vertex shown[] = {{170, 110, 0.2f, 1, 0xFF0000FF}, {310, 110, 0.2f, 1, 0xFF0000FF}, {170, 190, 0.2f, 1, 0xFF0000FF}};
  const Vertex culled[] = {{300, 120, 0.2f, 1, 0xFFFFFF00}, {200, 190, 0.2f, 1, 0xFFFFFF00}, {300, 190, 0.2f, 1, 0xFFFFFF00}};
  const Vertex behind[] = {{170, 110, 0.8f, 1, 0xFFFFFFFF}, {250, 110, 0.8f, 1, 0xFFFFFFFF}, {170, 150, 0.8f, 1, 0xFFFFFFFF}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, shown, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, culled, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, behind, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
}

DWORD PixelOf(const plat::d3d8::RgbaImage& picture, int x, int y) {
  const BYTE* p = &picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 4];
  return static_cast<DWORD>(p[0] << 16 | p[1] << 8 | p[2]);
}

// Pixels of `image` (0x00RRGGBB at x, y) that differ from the device's picture by more than a few
// steps in a channel.
int DifferingPixels(const plat::d3d8::RgbaImage& picture, const std::function<DWORD(int, int)>& image) {
  int differing = 0;
  for (UINT y = 0; y < picture.height; ++y)
    for (UINT x = 0; x < picture.width; ++x) {
      const DWORD want = PixelOf(picture, static_cast<int>(x), static_cast<int>(y));
      const DWORD c = image(static_cast<int>(x), static_cast<int>(y));
      for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 4) {
          ++differing;
          break;
        }
    }
  return differing;
}

TEST(ScreenE2e, ADeviceDrawingStraightIntoTheWindowShowsWhatItDrawsOffScreen) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_STRING, 1, L"&File");
  const FramedView made = MakeFramedView(L"vekscreendirect", 640, 480, bar);
  HWND frame = made.frame, view = made.view;
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(view, nullptr);
  HWND viewport = CreateWindowExW(0, L"vekscreendirect", L"", WS_CHILD | WS_VISIBLE, 20, 30, 320, 200, view, nullptr,
                                  nullptr, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice8* device = MakeWindowDevice(d3d, frame, viewport, 320, 200);
  ASSERT_NE(device, nullptr);
  // The same scene off-screen is the reference.
  plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Headless));
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 320;
  pp.BackBufferHeight = 200;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  IDirect3DDevice8* offScreen = nullptr;
  ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, frame, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                              &offScreen),
            D3D_OK);
  plat::d3d8::SetBackendFactory({});
  DrawTestScene(offScreen);
  ASSERT_EQ(offScreen->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  plat::d3d8::RgbaImage reference;
  ASSERT_EQ(plat::d3d8::ReadBackBuffer(offScreen, &reference), D3D_OK);
  // The reference holds what the scene is made to show.
  const auto at = [&](int x, int y) { return PixelOf(reference, x, y); };
  EXPECT_EQ(at(5, 5), 0xFF0000u);
  EXPECT_EQ(at(50, 30), 0x00FF00u);
  EXPECT_EQ(at(180, 115), 0x0000FFu);
  EXPECT_EQ(at(290, 180), 0xFF0000u);  // the culled triangle

  RECT placed;
  GetWindowRect(viewport, &placed);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const auto shownDiffering = [&] {
    XImage* image = XGetImage(display, DefaultRootWindow(display), placed.left, placed.top, 320, 200, AllPlanes, ZPixmap);
    if (!image) return -1;
    const int differing = DifferingPixels(reference, [&](int x, int y) {
      return static_cast<DWORD>(XGetPixel(image, x, y) & 0xFFFFFF);
    });
    XDestroyImage(image);
    return differing;
  };
  int differing = -1;
  PumpUntil(loop, [&] {
    DrawTestScene(device);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    PumpOnce(loop);
    differing = shownDiffering();
    return differing == 0;
  }, kFramePace);
  EXPECT_EQ(differing, 0);
  plat::d3d8::GlBackendStats stats;
  ASSERT_TRUE(plat::d3d8::GetGlBackendStats(device, &stats));
  EXPECT_GT(stats.directFrames, 0u);
  // Read back on demand, top row first as off-screen.
  plat::d3d8::RgbaImage read;
  ASSERT_EQ(plat::d3d8::ReadBackBuffer(device, &read), D3D_OK);
  ASSERT_EQ(read.width, 320u);
  ASSERT_EQ(read.height, 200u);
  EXPECT_EQ(DifferingPixels(reference, [&](int x, int y) { return PixelOf(read, x, y); }), 0);

  // Shown again with no new frame (the window's title changes), the frame stays.
  SetWindowTextW(frame, L"Another title");
  const auto aboveFrameAsComposed = [&] {
    std::vector<DWORD> composed;
    int w = 0, h = 0;
    if (!plat::screen::ComposedPixels(frame, &composed, &w, &h)) return false;
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, w, placed.top, AllPlanes, ZPixmap);
    if (!image) return false;
    bool same = true;
    for (int y = 0; y < placed.top && same; ++y)
      for (int x = 0; x < w && same; ++x)
        same = (XGetPixel(image, x, y) & 0xFFFFFF) == (composed[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF);
    XDestroyImage(image);
    return same;
  };
  EXPECT_TRUE(PumpUntil(loop, aboveFrameAsComposed)) << "the new title never showed";
  EXPECT_EQ(shownDiffering(), 0);
  // An overlay over the frame shows on screen but is not part of the frame read back.
  const auto overlayAt = [](int left, int top) {
    auto overlay = std::make_shared<plat::WindowOverlay>();
    overlay->left = left;
    overlay->top = top;
    overlay->width = 60;
    overlay->height = 40;
    overlay->pixels.assign(2400, 0xFF00FFFFu);
    return overlay;
  };
  const auto overlayShownAt = [&](int left, int top) {
    return PumpUntil(loop, [&] {
      return ScreenPixel(display, placed.left + left + 30, placed.top + top + 20) == 0x00FFFFu;
    });
  };
  ASSERT_TRUE(plat::SetWindowOverlay(viewport, overlayAt(20, 20)));
  EXPECT_TRUE(overlayShownAt(20, 20));
  EXPECT_GT(shownDiffering(), 2000);
  ASSERT_EQ(plat::d3d8::ReadBackBuffer(device, &read), D3D_OK);
  EXPECT_EQ(DifferingPixels(reference, [&](int x, int y) { return PixelOf(read, x, y); }), 0);
  // Moved, then taken away, with no new frame in between (an idle view): none of its pixels stay.
  ASSERT_TRUE(plat::SetWindowOverlay(viewport, overlayAt(150, 100)));
  EXPECT_TRUE(overlayShownAt(150, 100));
  EXPECT_GT(shownDiffering(), 2000);
  ASSERT_TRUE(plat::SetWindowOverlay(viewport, nullptr));
  PumpUntil(loop, [&] { return shownDiffering() == 0; });
  EXPECT_EQ(shownDiffering(), 0);
  // The next frame starts from the frame as drawn: a clear of a part only leaves no overlay in it.
  ASSERT_TRUE(plat::SetWindowOverlay(viewport, overlayAt(20, 20)));
  EXPECT_TRUE(overlayShownAt(20, 20));
  const D3DRECT corner{300, 180, 320, 200};
  ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_TRUE(plat::SetWindowOverlay(viewport, nullptr));
  PumpUntil(loop, [&] { return shownDiffering() == 0; });
  EXPECT_EQ(shownDiffering(), 0);
  ASSERT_EQ(plat::d3d8::ReadBackBuffer(device, &read), D3D_OK);
  EXPECT_EQ(DifferingPixels(reference, [&](int x, int y) { return PixelOf(read, x, y); }), 0);
  // Moved so that it no longer fits the window, the device draws into its own framebuffer again.
  ASSERT_TRUE(plat::d3d8::GetGlBackendStats(device, &stats));
  const std::uint64_t direct = stats.directFrames;
  SetWindowPos(viewport, nullptr, 400, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Read back before a new frame: the last frame, from where it was drawn.
  ASSERT_EQ(plat::d3d8::ReadBackBuffer(device, &read), D3D_OK);
  EXPECT_EQ(DifferingPixels(reference, [&](int x, int y) { return PixelOf(read, x, y); }), 0);
  DrawTestScene(device);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_TRUE(plat::d3d8::GetGlBackendStats(device, &stats));
  EXPECT_EQ(stats.directFrames, direct);
  ASSERT_EQ(plat::d3d8::ReadBackBuffer(device, &read), D3D_OK);
  EXPECT_EQ(DifferingPixels(reference, [&](int x, int y) { return PixelOf(read, x, y); }), 0);

  XCloseDisplay(display);
  offScreen->Release();
  device->Release();
  d3d->Release();
  DestroyWindow(frame);
  PumpOnce(loop);
  plat::screen::Close();
}

// Frame after frame drawn straight into the window, the window around the frame shows what is
// composed there: a present copies it only when it changed, so nothing the device draws may reach it.
TEST(ScreenE2e, AroundADirectFrameTheWindowStaysAsComposedFrameAfterFrame) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  constexpr int kW = 640, kH = 480;
  const FramedView made = MakeFramedView(L"vekscreenbands", kW, kH);
  HWND frame = made.frame, view = made.view;
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(view, nullptr);
  HWND viewport = CreateWindowExW(0, L"vekscreenbands", L"", WS_CHILD | WS_VISIBLE, 40, 50, 320, 200, view, nullptr,
                                  nullptr, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice8* device = MakeWindowDevice(d3d, frame, viewport, 320, 200);
  ASSERT_NE(device, nullptr);
  RECT placed;
  GetWindowRect(viewport, &placed);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The drawable is asked whether it keeps its back buffer at the device's first frame, not when
  // the window is made and shown.
  EXPECT_TRUE(PumpUntil(loop, [&] { return ScreenPixel(display, placed.left - 20, placed.top + 10) == 0x808080u; }));
  EXPECT_EQ(plat::screen::BackBufferProbes(frame), 0);
  // Pixels outside the device's frame that differ from the composed window.
  const auto aroundDiffering = [&] {
    std::vector<DWORD> composed;
    int w = 0, h = 0;
    if (!plat::screen::ComposedPixels(frame, &composed, &w, &h) || w != kW || h != kH) return -1;
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, kW, kH, AllPlanes, ZPixmap);
    if (!image) return -1;
    int differing = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        if (x >= placed.left && x < placed.right && y >= placed.top && y < placed.bottom) continue;
        if ((XGetPixel(image, x, y) & 0xFFFFFF) != (composed[static_cast<std::size_t>(y) * kW + x] & 0xFFFFFF))
          ++differing;
      }
    XDestroyImage(image);
    return differing;
  };
  // Each frame: a clear and wide points centred just inside the frame's corners, which would
  // reach 20 pixels past its edges.
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  const Vertex corners[] = {{1, 1, 0.5f, 1, 0xFFFFFF00}, {318, 1, 0.5f, 1, 0xFFFFFF00},
                            {1, 198, 0.5f, 1, 0xFFFFFF00}, {318, 198, 0.5f, 1, 0xFFFFFF00}};
  const float pointSize = 40.0f;
  DWORD sizeBits;
  std::memcpy(&sizeBits, &pointSize, sizeof sizeBits);
  const auto drawFrame = [&](D3DCOLOR sky) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, sky, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_POINTSIZE, sizeBits), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 4, corners, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  };
  // Frames until the window around the frame shows as composed.
  const auto drawUntilAroundComposed = [&] {
    int differing = -1;
    PumpUntil(loop, [&] {
      drawFrame(0xFFFF0000);
      PumpOnce(loop);
      differing = aroundDiffering();
      return differing == 0;
    }, kFramePace);
    return differing;
  };
  // The centre of the device's frame shows `sky`: a last frame of a colour of its own tells when
  // the frames before it have all reached the screen.
  const auto frameShown = [&](DWORD sky) {
    return PumpUntil(loop, [&] {
      return ScreenPixel(display, (placed.left + placed.right) / 2, (placed.top + placed.bottom) / 2) == sky;
    });
  };
  EXPECT_EQ(drawUntilAroundComposed(), 0);
  plat::d3d8::GlBackendStats stats;
  ASSERT_TRUE(plat::d3d8::GetGlBackendStats(device, &stats));
  EXPECT_GT(stats.directFrames, 0u);
  EXPECT_EQ(plat::screen::BackBufferProbes(frame), 1);
  // More frames with the window unchanged: the points stay inside the frame, the rest as it was.
  for (int i = 0; i < 10; ++i) drawFrame(i % 2 ? 0xFF0000FF : 0xFF00FF00);
  drawFrame(0xFFFF00FF);
  EXPECT_TRUE(frameShown(0xFF00FF));
  EXPECT_EQ(aroundDiffering(), 0);
  XImage* inside = XGetImage(display, DefaultRootWindow(display), placed.left, placed.top, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(XGetPixel(inside, 0, 0) & 0xFFFFFF, 0xFFFF00u);  // the point is drawn
  XDestroyImage(inside);
  // The window's painting around the frame changes: the next frame's present shows it.
  Fill(view, 0x204060);
  drawFrame(0xFFFF0000);
  EXPECT_TRUE(PumpUntil(loop, [&] { return aroundDiffering() == 0; }));
  EXPECT_EQ(aroundDiffering(), 0);
  for (int i = 0; i < 5; ++i) drawFrame(0xFF00FF00);
  drawFrame(0xFF00FFFF);
  EXPECT_TRUE(frameShown(0x00FFFF));
  EXPECT_EQ(aroundDiffering(), 0);
  EXPECT_EQ(plat::screen::BackBufferProbes(frame), 1);
  // A window of another size asks its drawable again at the device's next frame; the device
  // still draws straight into it and the window around the frame is whole.
  ASSERT_TRUE(plat::d3d8::GetGlBackendStats(device, &stats));
  const std::uint64_t direct = stats.directFrames;
  // One pass of the screen takes each size to the screen's window.
  SetWindowPos(frame, nullptr, 0, 0, kW, kH - 40, SWP_NOMOVE | SWP_NOZORDER);
  PumpOnce(loop);
  SetWindowPos(frame, nullptr, 0, 0, kW, kH, SWP_NOMOVE | SWP_NOZORDER);
  PumpOnce(loop);
  EXPECT_EQ(drawUntilAroundComposed(), 0);
  ASSERT_TRUE(plat::d3d8::GetGlBackendStats(device, &stats));
  EXPECT_GT(stats.directFrames, direct);
  EXPECT_EQ(plat::screen::BackBufferProbes(frame), 2);

  XCloseDisplay(display);
  device->Release();
  d3d->Release();
  DestroyWindow(frame);
  PumpOnce(loop);
  plat::screen::Close();
}

// A device with a stencil of its own drawing straight into the window keeps it through clears of
// the colour and depth alone, frame after frame, and the window around the frame stays as painted.
TEST(ScreenE2e, ADirectFramesStencilOutlivesClearsOfColourAndDepth) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  constexpr int kW = 480, kH = 360;
  const FramedView made = MakeFramedView(L"vekscreenstencil", kW, kH);
  ASSERT_NE(made.view, nullptr);
  Fill(made.view, 0x204060);
  HWND viewport = CreateWindowExW(0, L"vekscreenstencil", L"", WS_CHILD | WS_VISIBLE, 30, 40, 200, 150, made.view,
                                  nullptr, nullptr, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice8* device = MakeWindowDevice(d3d, made.frame, viewport, 200, 150, D3DFMT_D24S8);
  ASSERT_NE(device, nullptr);
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  const Vertex quad[] = {{0, 0, 0.5f, 1, 0xFFFFFF00}, {200, 0, 0.5f, 1, 0xFFFFFF00},
                         {0, 150, 0.5f, 1, 0xFFFFFF00}, {200, 150, 0.5f, 1, 0xFFFFFF00}};
  // The stencil is set once; later frames clear only colour and depth, then draw where it holds 5.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 5),
            D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  PumpOnce(loop);
  for (int frameNumber = 0; frameNumber < 3; ++frameNumber) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_STENCILREF, 5), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    PumpOnce(loop);
    plat::d3d8::RgbaImage shown;
    ASSERT_EQ(plat::d3d8::ReadBackBuffer(device, &shown), D3D_OK);
    EXPECT_EQ(PixelOf(shown, 100, 75), 0xFFFF00u) << "frame " << frameNumber;
  }
  plat::d3d8::GlBackendStats stats;
  ASSERT_TRUE(plat::d3d8::GetGlBackendStats(device, &stats));
  EXPECT_GT(stats.directFrames, 0u);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  RECT placed;
  GetWindowRect(viewport, &placed);
  const auto shown = [&] {
    return ScreenPixel(display, placed.left + 100, placed.top + 75) == 0xFFFF00u &&
           ScreenPixel(display, placed.right + 10, placed.bottom + 10) == 0x204060u;
  };
  PumpUntil(loop, shown);
  EXPECT_EQ(ScreenPixel(display, placed.left + 100, placed.top + 75), 0xFFFF00u);
  EXPECT_EQ(ScreenPixel(display, placed.right + 10, placed.bottom + 10), 0x204060u);
  XCloseDisplay(display);
  device->Release();
  d3d->Release();
  DestroyWindow(made.frame);
  PumpOnce(loop);
  plat::screen::Close();
}

// A present with the window as at the last one shows the canvas composed then; every way the
// window can change while a device presents frame after frame still reaches the screen.
TEST(ScreenE2e, EachWayOfChangingTheWindowReachesTheScreenBetweenDeviceFrames) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  constexpr int kW = 640, kH = 480;
  const FramedView made = MakeFramedView(L"vekscreenmarks", kW, kH);
  HWND frame = made.frame, view = made.view;
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(view, nullptr);
  HWND viewport = CreateWindowExW(0, L"vekscreenmarks", L"", WS_CHILD | WS_VISIBLE, 40, 50, 320, 200, view, nullptr,
                                  nullptr, nullptr);
  HWND button = CreateWindowExW(0, L"vekscreenmarks", L"", WS_CHILD | WS_VISIBLE, 400, 300, 60, 40, view, nullptr,
                                nullptr, nullptr);
  Fill(button, 0x00FF00);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice8* device = MakeWindowDevice(d3d, frame, viewport, 320, 200);
  ASSERT_NE(device, nullptr);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  POINT corner{0, 0};
  ClientToScreen(view, &corner);
  RECT placed;
  GetWindowRect(viewport, &placed);
  // Each frame a red of its own, the frame's number in its green and blue, and a pass of the screen
  // after it.
  DWORD frames = 0;
  const auto drawFrames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ++frames;
      ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000 | frames, 1.0f, 0), D3D_OK);
      ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      PumpOnce(loop);
    }
  };
  // The view's pixel at (x, y) of its client area on screen once a few more frames have reached it.
  const auto shown = [&](int x, int y) {
    drawFrames(3);
    const DWORD last = 0xFF0000 | frames;
    EXPECT_TRUE(PumpUntil(loop, [&] {
      return ScreenPixel(display, (placed.left + placed.right) / 2, (placed.top + placed.bottom) / 2) == last;
    })) << "frame " << frames << " never showed";
    return ScreenPixel(display, corner.x + x, corner.y + y);
  };
  drawFrames(5);
  ASSERT_EQ(shown(10, 10), 0x808080u);
  // A DC kept across presents: each drawing through it shows.
  HDC kept = GetDC(view);
  ASSERT_NE(kept, nullptr);
  const RECT spot{5, 5, 20, 20};
  for (const COLORREF colour : {RGB(0x10, 0x20, 0x30), RGB(0x30, 0x20, 0x10)}) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(kept, &spot, brush);
    DeleteObject(brush);
    EXPECT_EQ(shown(10, 10), (static_cast<DWORD>(GetRValue(colour)) << 16) | (GetGValue(colour) << 8) | GetBValue(colour));
  }
  ReleaseDC(view, kept);
  // A DC taken and let go between two presents.
  HDC once = GetDC(view);
  HBRUSH brush = CreateSolidBrush(RGB(0x40, 0x50, 0x60));
  FillRect(once, &spot, brush);
  DeleteObject(brush);
  ReleaseDC(view, once);
  EXPECT_EQ(shown(10, 10), 0x405060u);
  // The surface written straight, once through a fresh pointer, once through one kept since.
  Fill(view, 0x102030);
  EXPECT_EQ(shown(10, 10), 0x102030u);
  const auto surface = plat::GetWindowSurface(view);
  drawFrames(3);
  surface->pixels[10 * surface->width + 10] = 0x304050;
  EXPECT_EQ(shown(10, 10), 0x304050u);
  // A child moved, an overlay put and replaced by one of the same size.
  SetWindowPos(button, nullptr, 500, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(shown(510, 310), 0x00FF00u);
  EXPECT_EQ(shown(410, 310), 0x102030u);
  for (const DWORD colour : {0xFF0000FFu, 0xFFFFFF00u}) {
    auto overlay = std::make_shared<plat::WindowOverlay>();
    overlay->left = 100;
    overlay->top = 300;
    overlay->width = 20;
    overlay->height = 20;
    overlay->pixels.assign(400, colour);
    ASSERT_TRUE(plat::SetWindowOverlay(view, overlay));
    overlay.reset();
    EXPECT_EQ(shown(110, 310), colour & 0xFFFFFF);
  }

  XCloseDisplay(display);
  device->Release();
  d3d->Release();
  DestroyWindow(frame);
  PumpOnce(loop);
  plat::screen::Close();
}

// Asking the drawable whether it keeps its back buffer swaps it twice; the context a device then
// draws with, and the window's pixels, are as they were. A window no device draws into is never
// asked.
TEST(ScreenE2e, TheBackBufferProbeLeavesTheContextAsItFoundIt) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  const FramedView made = MakeFramedView(L"vekscreenprobe", 400, 300);
  HWND frame = made.frame, view = made.view;
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(view, nullptr);
  HWND viewport = CreateWindowExW(0, L"vekscreenprobe", L"", WS_CHILD | WS_VISIBLE, 20, 30, 200, 150, view, nullptr,
                                  nullptr, nullptr);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  POINT corner{0, 0};
  ClientToScreen(view, &corner);
  EXPECT_TRUE(PumpUntil(loop, [&] { return ScreenPixel(display, corner.x + 10, corner.y + 10) == 0x808080u; }));
  EXPECT_EQ(plat::screen::BackBufferProbes(frame), 0);
  ASSERT_TRUE(plat::screen::MakeWindowContextCurrent(viewport));
  GLint alphaBits = 0;
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  GLfloat clearBefore[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearBefore);
  GLint scissorBefore[4] = {};
  glGetIntegerv(GL_SCISSOR_BOX, scissorBefore);
  // State a device leaves between its calls.
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glScissor(3, 4, 50, 60);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  plat::screen::DrawableNeeds needs;
  needs.alpha = alphaBits > 0;
  int left = -1, bottom = -1;
  const bool direct = plat::screen::DirectFrameArea(viewport, 200, 150, needs, &left, &bottom);
  EXPECT_TRUE(direct);
  EXPECT_EQ(plat::screen::BackBufferProbes(frame), 1);
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[0], 0.25f);
  EXPECT_EQ(clear[1], 0.5f);
  EXPECT_EQ(clear[2], 0.75f);
  EXPECT_EQ(clear[3], 1.0f);
  GLint scissor[4] = {};
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  EXPECT_EQ(scissor[0], 3);
  EXPECT_EQ(scissor[1], 4);
  EXPECT_EQ(scissor[2], 50);
  EXPECT_EQ(scissor[3], 60);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[0] && !mask[1] && mask[2] && !mask[3]);
  GLint readFramebuffer = -1, drawFramebuffer = -1;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  EXPECT_EQ(readFramebuffer, 0);
  EXPECT_EQ(drawFramebuffer, 0);
  // Once is enough for a window of one size.
  EXPECT_EQ(plat::screen::DirectFrameArea(viewport, 200, 150, needs, &left, &bottom), direct);
  EXPECT_EQ(plat::screen::BackBufferProbes(frame), 1);
  glClearColor(clearBefore[0], clearBefore[1], clearBefore[2], clearBefore[3]);
  glScissor(scissorBefore[0], scissorBefore[1], scissorBefore[2], scissorBefore[3]);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  plat::screen::ReleaseWindowContext(viewport);
  // The window shows as composed again, the probe's corner included.
  int differing = -1;
  PumpUntil(loop, [&] {
    std::vector<DWORD> composed;
    int w = 0, h = 0;
    XImage* image = nullptr;
    if (plat::screen::ComposedPixels(frame, &composed, &w, &h))
      image = XGetImage(display, DefaultRootWindow(display), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) return false;
    differing = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((XGetPixel(image, x, y) & 0xFFFFFF) != (composed[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF))
          ++differing;
    XDestroyImage(image);
    return differing == 0;
  }, kFramePace);
  EXPECT_EQ(differing, 0);

  XCloseDisplay(display);
  DestroyWindow(frame);
  PumpOnce(loop);
  plat::screen::Close();
}

// A second device's frame in the same top-level window: the first device's frame, drawn straight
// into the window before, stays on screen until that device draws again (then into a framebuffer).
TEST(ScreenE2e, ASecondDevicesFrameLeavesTheDirectFrameBesideIt) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  const FramedView made = MakeFramedView(L"vekscreentwo", 640, 480);
  HWND frame = made.frame, view = made.view;
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(view, nullptr);
  HWND first = CreateWindowExW(0, L"vekscreentwo", L"", WS_CHILD | WS_VISIBLE, 20, 30, 200, 150, view, nullptr,
                               nullptr, nullptr);
  HWND second = CreateWindowExW(0, L"vekscreentwo", L"", WS_CHILD | WS_VISIBLE, 300, 30, 200, 150, view, nullptr,
                                nullptr, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The colour on screen at the centre of a window.
  const auto shownAt = [&](HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    XImage* image = XGetImage(display, DefaultRootWindow(display), (r.left + r.right) / 2, (r.top + r.bottom) / 2, 1,
                              1, AllPlanes, ZPixmap);
    if (!image) return DWORD{0xFFFFFFFF};
    const auto pixel = static_cast<DWORD>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
  };
  const auto show = [&](IDirect3DDevice8* device, D3DCOLOR colour) {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  };
  IDirect3DDevice8* one = MakeWindowDevice(d3d, frame, first, 200, 150);
  ASSERT_NE(one, nullptr);
  PumpUntil(loop, [&] {
    if (shownAt(first) == 0xFF0000u) return true;
    show(one, 0xFFFF0000);
    return false;
  }, kFramePace);
  ASSERT_EQ(shownAt(first), 0xFF0000u);
  plat::d3d8::GlBackendStats stats;
  ASSERT_TRUE(plat::d3d8::GetGlBackendStats(one, &stats));
  ASSERT_GT(stats.directFrames, 0u);

  IDirect3DDevice8* two = MakeWindowDevice(d3d, frame, second, 200, 150);
  ASSERT_NE(two, nullptr);
  // Frames of the second, the last in a colour of its own: once it shows, all have been shown.
  for (int i = 0; i < 5; ++i) {
    show(two, i < 4 ? 0xFFFFFF00 : 0xFF00FF00);
    PumpOnce(loop);
  }
  EXPECT_TRUE(PumpUntil(loop, [&] { return shownAt(second) == 0x00FF00u; }));
  EXPECT_EQ(shownAt(second), 0x00FF00u);
  EXPECT_EQ(shownAt(first), 0xFF0000u);
  // The first device's next frame goes into its framebuffer, and shows beside the second.
  ASSERT_TRUE(plat::d3d8::GetGlBackendStats(one, &stats));
  const std::uint64_t direct = stats.directFrames;
  show(one, 0xFF0000FF);
  PumpUntil(loop, [&] { return shownAt(first) == 0x0000FFu; });
  ASSERT_TRUE(plat::d3d8::GetGlBackendStats(one, &stats));
  EXPECT_EQ(stats.directFrames, direct);
  EXPECT_EQ(shownAt(first), 0x0000FFu);
  EXPECT_EQ(shownAt(second), 0x00FF00u);

  XCloseDisplay(display);
  two->Release();
  one->Release();
  d3d->Release();
  DestroyWindow(frame);
  PumpOnce(loop);
  plat::screen::Close();
}

// ---- the menu bar and the menu loop on screen ----

std::vector<Seen> g_menuSeen;
bool g_popupOpen = false;
std::function<void()> g_onMenuIdle;

LRESULT CALLBACK MenuOwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ENTERMENULOOP: case WM_EXITMENULOOP: case WM_MENUSELECT: case WM_COMMAND: case WM_ENTERIDLE:
      g_menuSeen.push_back({hwnd, message, wParam, lParam});
      if (message == WM_ENTERIDLE)
        EnumWindows([](HWND h, LPARAM) {
          wchar_t name[32];
          GetClassNameW(h, name, 32);
          if (std::wstring(name) == L"#32768") g_popupOpen = true;
          return TRUE;
        }, 0);
      if (message == WM_ENTERIDLE && g_onMenuIdle) g_onMenuIdle();
      return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// How many pixels of a screen rectangle are dark (text).
int DarkPixels(Display* display, int x, int y, int w, int h) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, w, h, AllPlanes, ZPixmap);
  if (!image) return -1;
  int dark = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const unsigned long p = XGetPixel(image, i, j);
      if (((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100) ++dark;
    }
  XDestroyImage(image);
  return dark;
}

TEST(ScreenE2e, MenuLoopWithMouseAndKeys) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  WNDCLASSW wc;
  wc.lpfnWndProc = MenuOwnerProc;
  wc.lpszClassName = L"vekmenue2e";
  ASSERT_NE(RegisterClassW(&wc), 0);
  using Item = plat::MenuTemplateItem;
  HMENU bar = plat::LoadMenuTemplate({Item{L"&File", 0, {Item{L"&Open", 101}, Item{L"&Close", 102}}},
                                      Item{L"&View", 0, {Item{L"Map", 215}}}});
  HWND frame = CreateWindowExW(0, L"vekmenue2e", L"Vek", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 400, nullptr, bar,
                               nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(ModifyMenuW(bar, 101, MF_BYCOMMAND | MF_STRING, 101, L"WWWWWWWW"));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The bar shows its item texts.
  PumpUntil(loop, [&] { return DarkPixels(display, 0, 34, 40, 19) > 5; });
  EXPECT_GT(DarkPixels(display, 0, 34, 40, 19), 5);
  RECT file;
  ASSERT_TRUE(GetMenuItemRect(frame, bar, 0, &file));
  EXPECT_EQ(file.top, 34);

  g_menuSeen.clear();
  // The click on "File" starts the loop on this thread; the rest of the script runs from idle.
  int step = 0;
  XTestFakeMotionEvent(display, -1, (file.left + file.right) / 2, (file.top + file.bottom) / 2, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  int shownDark = -1;
  const auto deadline = std::chrono::steady_clock::now() + 2 * kPatience;
  g_onMenuIdle = [&] {
    HMENU popup = GetSubMenu(bar, 0);
    RECT second;
    if (step == 0 && GetMenuItemRect(frame, popup, 1, &second)) {
      XTestFakeMotionEvent(display, -1, second.left + 30, (second.top + second.bottom) / 2, CurrentTime);
      XFlush(display);
      step = 1;
    } else if (step == 1) {
      bool hovered = false;
      for (const Seen& s : g_menuSeen)
        hovered |= s.message == WM_MENUSELECT && LOWORD(s.wParam) == 102 && (HIWORD(s.wParam) & MF_MOUSESELECT);
      if (hovered) {
        // The changed text is drawn in the popup once the screen shows it.
        RECT first;
        GetMenuItemRect(frame, popup, 0, &first);
        const COLORREF face = GetSysColor(COLOR_MENU);
        const DWORD menuColour = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        while (ScreenPixel(display, first.right - 3, first.top + 2) != menuColour &&
               std::chrono::steady_clock::now() < giveUp) {
          plat::screen::Pump();
          usleep(10000);
        }
        shownDark = DarkPixels(display, first.left + 18, first.top + 2, 80, first.bottom - first.top - 4);
        const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
        XTestFakeKeyEvent(display, escape, True, CurrentTime);
        XTestFakeKeyEvent(display, escape, False, CurrentTime);
        XTestFakeKeyEvent(display, escape, True, CurrentTime);
        XTestFakeKeyEvent(display, escape, False, CurrentTime);
        XFlush(display);
        step = 2;
      }
    }
  };
  while (std::chrono::steady_clock::now() < deadline) {
    plat::screen::Pump();
    loop.PumpPending();
    bool exited = false;
    for (const Seen& s : g_menuSeen) exited |= s.message == WM_EXITMENULOOP;
    if (exited) break;
    usleep(5000);
  }
  g_onMenuIdle = nullptr;
  EXPECT_EQ(step, 2);
  EXPECT_TRUE(g_popupOpen);
  EXPECT_GT(shownDark, 20);
  // In order: enter, a mouse selection, idle in the menu, the closing select, exit; no command.
  std::vector<int> order;
  for (const Seen& s : g_menuSeen) {
    if (s.message == WM_ENTERMENULOOP && order.empty()) order.push_back(1);
    if (s.message == WM_MENUSELECT && (HIWORD(s.wParam) & MF_MOUSESELECT) && HIWORD(s.wParam) != 0xFFFF &&
        order.size() == 1)
      order.push_back(2);
    if (s.message == WM_ENTERIDLE && s.wParam == MSGF_MENU && order.size() == 2) order.push_back(3);
    if (s.message == WM_MENUSELECT && HIWORD(s.wParam) == 0xFFFF && order.size() == 3) order.push_back(4);
    if (s.message == WM_EXITMENULOOP && order.size() == 4) order.push_back(5);
    EXPECT_NE(s.message, static_cast<UINT>(WM_COMMAND));
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  XCloseDisplay(display);
  DestroyWindow(frame);
  PumpOnce(loop);
  plat::screen::Close();
}

// ---- message boxes on screen ----

// The box's window rectangle, found from another thread by its class.
bool FindBox(RECT* rect) {
  struct Found {
    HWND hwnd = nullptr;
  } found;
  EnumWindows([](HWND h, LPARAM l) {
    wchar_t name[32];
    GetClassNameW(h, name, 32);
    if (std::wstring(name) == L"#32770" && IsWindowVisible(h)) reinterpret_cast<Found*>(l)->hwnd = h;
    return TRUE;
  }, reinterpret_cast<LPARAM>(&found));
  return found.hwnd && GetWindowRect(found.hwnd, rect);
}

TEST(ScreenE2e, MessageBoxesAnswerEnterAndEscape) {
  if (vektest::RunUnderXvfb()) return;
  ASSERT_TRUE(plat::screen::Open());
  plat::MessageLoop loop;
  struct Case {
    UINT type;
    KeySym key;
    int answer;
  } cases[] = {{MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, XK_Return, IDNO}, {MB_OKCANCEL, XK_Escape, IDCANCEL}};
  for (const Case& c : cases) {
    int captionPixels = -1, textDark = -1;
    std::atomic<bool> answered{false};
    // A user at the X server: waits for the box, looks at it, presses the key (again after two
    // seconds without an answer: on a loaded machine the first press can come before the box
    // has the keyboard).
    std::thread user([&] {
      Display* display = XOpenDisplay(nullptr);
      if (!display) return;
      RECT box{};
      vektest::WaitUntil([&] { return FindBox(&box); }, kPatience);
      // Until the box is on screen (the first GL frames of a window take a while), its text too.
      vektest::WaitUntil([&] {
        captionPixels = 0;
        for (int x = box.left + 2; x < box.right - 40; x += 7)
          captionPixels += ScreenPixel(display, x, box.top + 3) == plat::screen::kCaptionColour;
        return captionPixels > 5;
      }, kPatience);
      vektest::WaitUntil([&] {
        textDark = DarkPixels(display, box.left + 8, box.top + 34 + 8, box.right - box.left - 16, 30);
        return textDark > 30;
      }, kPatience);
      const KeyCode key = XKeysymToKeycode(display, c.key);
      for (int press = 0; press < 20 && !answered; ++press) {
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
        for (int wait = 0; wait < 40 && !answered; ++wait) usleep(50000);
      }
      XCloseDisplay(display);
    });
    plat::MessageBoxRequest request;
    request.caption = L"Vek";
    request.text = L"Do you want to leave the city now?";
    request.type = c.type;
    const int answer = plat::ScreenAnswerer()->AnswerBox(request);
    answered = true;
    user.join();
    EXPECT_EQ(answer, c.answer);
    EXPECT_GT(captionPixels, 5);
    EXPECT_GT(textDark, 30);
  }
  PumpOnce(loop);
  plat::screen::Close();
}

}  // namespace
