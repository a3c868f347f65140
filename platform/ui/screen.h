// The on-screen face of the window model: each visible top-level window is one borderless SDL2
// window of its size and position, showing its caption band, menu bar and the GDI surfaces of the
// window and its children; SDL events come back as window messages posted to the windows' own
// threads. The model stays the truth: this layer follows it on every pass of the display thread's
// loop and never keeps a second set of windows or a loop of its own.
//
// Every SDL call runs on the thread that opened the display (the main thread). Windows of other
// threads are shown from there while their messages run on their own loops.
//
// Each shown top-level window has one GL context. GDI pixels reach the screen through it, and a
// Direct3D device whose presentation window lies in that window renders into a framebuffer of the
// same context, or, where DirectFrameArea allows, straight into the window's drawable; presenting
// shows the window's GDI face, then the device's frame over its window's rectangle (a direct frame
// is already there: only what lies above it is copied over it).
//
// Power notices come from systemd-logind while the display is open (platform/ui/power.h).
#pragma once

#include <vector>

#include "platform/base/base.h"

namespace plat::screen {

// Opens the display on the calling thread; false without one (the headless model goes on).
bool Open();
// Closes every SDL window; SDL's video itself stays up for the process.
void Close();
bool IsOpen();
// The pixels of top-level window `hwnd` as the screen shows them without its device frames (its
// bands, GDI surfaces, overlays and the bubbles it owns): 0xAARRGGBB, top row first, the size of
// the window rectangle. Also without a display. False for a dead or child window.
bool ComposedPixels(HWND hwnd, std::vector<DWORD>* pixels, int* width, int* height);
// One pass: windows brought in line with the model, events turned into messages, windows
// presented. Only on the display thread (the loops run it by themselves); true when it posted
// anything.
bool Pump();
// WM_POWERBROADCAST with `event` (PBT_APMQUERYSUSPEND, PBT_APMRESUMESUSPEND) to every top-level
// window.
void InjectPowerNotice(UINT event);

// For a Direct3D device presenting into `hwnd` (a top-level window or a child of one). Display
// thread only; false elsewhere, without a display or for a dead window.
// Binds the GL context of the window's top-level window, making its SDL window (hidden until the
// model shows it) when there is none yet.
bool MakeWindowContextCurrent(HWND hwnd);
void ReleaseWindowContext(HWND hwnd);
// Where the frame a device presents lies.
enum class FrameSource {
  Framebuffer,    // the device's framebuffer, its top row first
  Drawable,       // a new frame drawn straight into the window's drawable where DirectFrameArea said
  ShownDrawable,  // the frame drawn into the drawable and shown before, again
};
// The device's frame shown over `hwnd`: a framebuffer of that context; framebuffer 0 takes it away.
void SetDeviceFrame(HWND hwnd, unsigned framebuffer, int width, int height,
                    FrameSource source = FrameSource::Framebuffer);

// What a device drawing straight into a window's drawable needs of it.
struct DrawableNeeds {
  int depthBits = 0;
  int stencilBits = 0;
  bool alpha = false;  // an alpha channel; without one the drawable must have none either
};
// Where a device with a `width` x `height` back buffer may draw its frames straight into the
// drawable of `hwnd`'s top-level window, saving the copy of a frame into the window: `hwnd` shown
// at that size, no other device frame in that top-level window, the drawable with the bits `needs`
// asks for. `left`, `bottom`: the window's corner in the drawable's GL coordinates (rows from the
// bottom). The window's context is current. Whether the drawable keeps its back buffer across
// swaps is found out here, at the first call that gets this far and again after the window's
// size changed. False: the device draws into its framebuffer.
bool DirectFrameArea(HWND hwnd, int width, int height, const DrawableNeeds& needs, int* left, int* bottom);
// How often the drawable of `hwnd`'s top-level window was asked whether it keeps its back buffer;
// 0 without a shown window. Display thread only.
int BackBufferProbes(HWND hwnd);
// Puts back the pixels of the direct frame of the device presenting into `hwnd` that the last
// present laid the window's overlays over, so the drawable holds the frame as the device drew it
// (to read it back, or to draw the next frame over it). The window's context is current.
void RestoreDirectFrame(HWND hwnd);
// Lets the device drawing straight into the drawable of `hwnd`'s top-level window clear the whole
// drawable, not only its frame: a software renderer clears a whole buffer far faster than a part.
// The window's pixels around the frame are then laid again at the next present. False: the
// device clears its frame alone. The window's context is current.
bool ClearWholeDrawable(HWND hwnd);
// Composes and shows the top-level window of `hwnd` now (true also while it is hidden or
// minimised, with nothing shown).
bool PresentWindow(HWND hwnd);

// Colours the layer draws its bands with (0x00RRGGBB).
inline constexpr DWORD kCaptionColour = 0x2B3A55;
inline constexpr DWORD kMenuBarColour = 0xE8E8E8;
inline constexpr DWORD kMenuHotColour = 0x3A6EA5;  // the open or selected item
inline constexpr COLORREF kCaptionTextColour = 0x00FFFFFF;  // a GDI colour (0x00BBGGRR)

}  // namespace plat::screen
