// Shared pieces of the media suites: silent audio, the fixture clips, a sink that records what
// reaches it, a notify window that counts graph notifications, and pixel readers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/media.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/test_support.h"

namespace mediatest {

// Tests never sound: the output becomes the silent sink that still plays at the real rate.
inline void UseSilentAudio() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

inline std::wstring Fixture(const std::string& name) {
  return plat::Utf8ToWide(vektest::FixturePath("media/" + name).string());
}

inline constexpr LONGLONG kSecond = plat::kMediaUnitsPerSecond;

struct SeenFrame {
  LONG width, height, pitch;
  plat::VideoPixelFormat format;
  bool bottomUp;
  LONGLONG time;
};

// Records every frame the sink gets (with a copy of the first frame's pixels) and lets the test
// wait for a count.
class FrameLog {
public:
  plat::VideoSink Sink() {
    return [this](const plat::VideoFrame& f) {
      std::scoped_lock lock(m_mutex);
      if (m_frames.empty()) m_first.assign(f.pixels, f.pixels + static_cast<std::size_t>(f.pitch) * f.height);
      m_frames.push_back({f.width, f.height, f.pitch, f.format, f.bottomUp, f.time});
      m_changed.notify_all();
    };
  }
  std::size_t Count() {
    std::scoped_lock lock(m_mutex);
    return m_frames.size();
  }
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_frames.size() >= count; });
  }
  std::vector<SeenFrame> Frames() {
    std::scoped_lock lock(m_mutex);
    return m_frames;
  }
  std::vector<BYTE> First() {
    std::scoped_lock lock(m_mutex);
    return m_first;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<SeenFrame> m_frames;
  std::vector<BYTE> m_first;
};

// A window on the calling thread (which needs a message loop) counting WM_GRAPHNOTIFY.
class NotifyWindow {
public:
  NotifyWindow() {
    static const bool registered = [] {
      WNDCLASSW wc;
      wc.lpfnWndProc = &Proc;
      wc.lpszClassName = L"VekMediaNotify";
      return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    m_hwnd = CreateWindowExW(0, L"VekMediaNotify", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~NotifyWindow() { DestroyWindow(m_hwnd); }
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;

  HWND hwnd() const { return m_hwnd; }
  int notifications = 0;

private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GRAPHNOTIFY) {
      auto* self = reinterpret_cast<NotifyWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (self) ++self->notifications;
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  HWND m_hwnd = nullptr;
};

// Waits (without a window) for the stream's next event; 0 when none came in time.
inline LONG WaitForEvent(plat::VideoStream& stream, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  LONG code = 0;
  while (!stream.GetEvent(&code)) {
    if (std::chrono::steady_clock::now() > deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return code;
}

// Pumps the loop until `done` or the limit; false on the limit.
template <class Done>
bool PumpUntil(plat::MessageLoop& loop, Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop.WaitForWork(20);
    loop.PumpPending();
  }
  return true;
}

// The 16-bit pixel at column x of buffer row `row` (the row as delivered, not as shown).
inline std::uint16_t Pixel16(const std::vector<BYTE>& buffer, const SeenFrame& f, int x, int row) {
  const BYTE* p = buffer.data() + static_cast<std::size_t>(row) * f.pitch + x * 2;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

struct Rgb {
  int r, g, b;
};

// 8-bit channels of a 16-bit pixel.
inline Rgb FromRgb565(std::uint16_t v) { return {((v >> 11) & 31) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31}; }
inline Rgb FromRgb555(std::uint16_t v) { return {((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31}; }

// The YUY2 pixel at column x of buffer row `row`, converted back with the BT.601 limited-range
// matrix.
inline Rgb FromYuy2(const std::vector<BYTE>& buffer, const SeenFrame& f, int x, int row) {
  const BYTE* pair = buffer.data() + static_cast<std::size_t>(row) * f.pitch + (x / 2) * 4;
  const double Y = pair[(x % 2) * 2] - 16.0, U = pair[1] - 128.0, V = pair[3] - 128.0;
  auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v + 0.5); };
  return {clamp(1.164 * Y + 1.596 * V), clamp(1.164 * Y - 0.392 * U - 0.813 * V), clamp(1.164 * Y + 2.017 * U)};
}

inline bool Near(const Rgb& a, const Rgb& b, int tolerance = 40) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The colour at column x of buffer row `row`, whatever the format.
inline Rgb BufferColor(const std::vector<BYTE>& buffer, const SeenFrame& f, int x, int row) {
  switch (f.format) {
    case plat::VideoPixelFormat::kRGB565:
      return FromRgb565(Pixel16(buffer, f, x, row));
    case plat::VideoPixelFormat::kRGB555:
      return FromRgb555(Pixel16(buffer, f, x, row));
    case plat::VideoPixelFormat::kYUY2:
      break;
  }
  return FromYuy2(buffer, f, x, row);
}

inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

}  // namespace mediatest
