/*
 * Finds a usable Direct3D 8 device, draws frames with it and brings it back after a loss, with an
 * application clock, a fatal error box and a desktop mode check beside it. Create lists adapters,
 * devices and modes, then Initialize3DEnvironment turns the chosen entry into a device and runs
 * the scene's set-up operations. Render3DEnvironment tests that device before a frame; a lost one
 * goes through Resize3DEnvironment, which needs the scene to let go of its resources before Reset
 * and rebuild them after. The clock, the pause count, the error-shown flag and the exit flag sit
 * in one process-wide state, so several frame objects share them.
 */
#include "engine/d3d_app.h"

#include <algorithm>

#include "core/system_info.h"
#include "engine/d3d_app_texts.h"
#include "platform/text/convert.h"
#include "platform/thread/message_loop.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"

namespace {

// What the frame's routines keep for the whole process.
struct ProcessState {
  // The application clock, in seconds of the performance counter.
  double timerBase = 0.0;
  double timerStop = 0.0;  // 0 while running
  double timerLastElapsed = 0.0;
  // The frame-rate text's counter and the time of its last update.
  DWORD frames = 0;
  float lastFrameRateTime = 0.0f;
  bool errorShown = false;
  int pauseCount = 0;
  bool multisampleRequested = false;
  bool multisampleGranted = false;
  bool displayAcceptable = false;
  bool exitFlag = false;
  KeepDisplaySettingsFn keepHook = nullptr;
};

// A function-local static is built on first use, so code that runs during static initialization
// can already call this.
ProcessState& State() {
  static ProcessState state;
  return state;
}

double ClockSeconds() {
  return static_cast<double>(plat::PerformanceCounter()) / static_cast<double>(plat::PerformanceFrequency());
}

// An installed hook decides alone. Without one the question becomes a modal dialog, and only IDOK
// counts as keeping.
bool KeepNewDisplaySettings() {
  constexpr DWORD kTimeoutMs = 15000;
  constexpr DWORD kTickMs = 1000;
  if (KeepDisplaySettingsFn hook = State().keepHook) return hook(kTimeoutMs, kTickMs);
  plat::DialogRequest request;
  request.name = L"CDisplaySettingsWaitToKeep";
  request.templateId = 248;
  request.defaultResult = IDCANCEL;  // the time-out keeps nothing
  return plat::RunModalDialog(request).result == IDOK;
}

bool Is16BitFormat(D3DFORMAT format) {
  return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
}

// Modes by format value descending, then width, then height.
bool CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  // Larger format values come first, so the 16-bit formats (23 to 25) sort before X8R8G8B8 (22).
  // BuildDeviceList's search for a start mode depends on this order when several modes match.
  if (a.Format != b.Format) return a.Format > b.Format;
  if (a.Width != b.Width) return a.Width < b.Width;
  return a.Height < b.Height;
}

// The text brings its own leading space because it is appended straight to the frame-rate text; an
// unlisted format adds nothing.
const wchar_t* DepthFormatText(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D16: return L" (D16)";
    case D3DFMT_D15S1: return L" (D15S1)";
    case D3DFMT_D24X8: return L" (D24X8)";
    case D3DFMT_D24S8: return L" (D24S8)";
    case D3DFMT_D24X4S4: return L" (D24X4S4)";
    case D3DFMT_D32: return L" (D32)";
    default: return L"";
  }
}

// The minor number is not the low byte of the code: 0x8200000A gives 11 while 0x8200000B gives 9.
// A code without a row, such as E_FAIL, gives 14.
int ErrorMinor(HRESULT code) {
  static constexpr struct {
    DWORD code;
    int minor;
  } kMinors[] = {
      {0x82000001u, 1}, {0x82000003u, 2}, {0x82000004u, 3},  {0x82000005u, 4},  {0x82000006u, 5},
      {0x82000007u, 6}, {0x82000008u, 7}, {0x82000009u, 8},  {0x8200000Bu, 9},  {0x8200000Cu, 10},
      {0x8200000Au, 11}, {0x8007000Eu, 12}, {0x8876017Cu, 13}, {0x00000001u, 15},
  };
  for (const auto& row : kMinors) {
    if (row.code == static_cast<DWORD>(code)) return row.minor;
  }
  return 14;
}

// Clearing the pointer makes a second call harmless, which lets the destructor run after
// Cleanup3DEnvironment has already released both objects.
template <class T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

}  // namespace

// ---- process-wide ----

float AppTimer(int command) {
  ProcessState& s = State();
  const bool readsRealClock = command == TIMER_START || command == TIMER_GETABSOLUTETIME;
  // While the clock is stopped, commands read the stop time instead of the counter, so application
  // time stands still. Start needs the real time to measure how long the stop lasted, and absolute
  // time runs on through a pause.
  const double now = (s.timerStop != 0.0 && !readsRealClock) ? s.timerStop : ClockSeconds();
  switch (command) {
    case TIMER_RESET:
      s.timerBase = now;
      s.timerLastElapsed = now;
      return 0.0f;
    case TIMER_START:
      // Moves the base forward by the length of the stop. With base 10, stopped at 25 and started
      // at 40, the base becomes 25 and application time is 15, as it was at the stop. On a fresh
      // state both fields are 0, so the base becomes the present time and application time begins
      // at 0.
      s.timerBase += now - s.timerStop;
      s.timerStop = 0.0;
      // Without this the first frame after a pause would get the whole pause as its elapsed time.
      s.timerLastElapsed = now;
      return 0.0f;
    case TIMER_STOP:
      // When the clock is already stopped, the time read above is the stop time itself, so a
      // second stop does not move it.
      s.timerStop = now;
      s.timerLastElapsed = now;
      return 0.0f;
    case TIMER_ADVANCE: s.timerStop += 0.1; return 0.0f;
    case TIMER_GETABSOLUTETIME: return static_cast<float>(now);
    case TIMER_GETAPPTIME: return static_cast<float>(now - s.timerBase);
    // Reading also consumes: the next reader gets only the time since this call. On a stopped
    // clock the first read gives 0, because stopping set the same mark.
    case TIMER_GETELAPSEDTIME: {
      const double elapsed = now - s.timerLastElapsed;
      s.timerLastElapsed = now;
      return static_cast<float>(elapsed);
    }
    default: return -1.0f;
  }
}

bool GetMultisampleRequested() { return State().multisampleRequested; }
void SetMultisampleRequested(bool requested) { State().multisampleRequested = requested; }
bool GetMultisampleGranted() { return State().multisampleGranted; }
void SetMultisampleGranted(bool granted) { State().multisampleGranted = granted; }
bool GetDisplayAcceptable() { return State().displayAcceptable; }
bool GetApplicationExitFlag() { return State().exitFlag; }
void SetApplicationExitFlag(bool exit) { State().exitFlag = exit; }
void SetKeepDisplaySettingsHook(KeepDisplaySettingsFn hook) { State().keepHook = hook; }
KeepDisplaySettingsFn GetKeepDisplaySettingsHook() { return State().keepHook; }

void ResetD3DAppProcessState() {
  // The hook is carried over because it is an installed service, not state of a run; losing it
  // would send the question to the modal dialog instead.
  const KeepDisplaySettingsFn hook = State().keepHook;
  State() = ProcessState{};
  State().keepHook = hook;
}

// The numbers are fixed and nothing is asked of the system, so the answer is the same on any
// machine.
bool GetDirectXVersion(DWORD* version, DWORD* revision) {
  if (version != nullptr) *version = 0x00040008u;
  if (revision != nullptr) *revision = 0x00010371u;
  return true;
}

CFrameRate::CFrameRate() {
  m_lock.Lock();
  m_awake = false;
  m_lock.Unlock();
  m_activeTime = 0.0f;
}

// The flag stays set until ClearWake, so several calls in between count as one.
void CFrameRate::WakeUp() {
  m_lock.Lock();
  m_awake = true;
  m_lock.Unlock();
}

void CFrameRate::ClearWake() {
  m_lock.Lock();
  m_awake = false;
  m_lock.Unlock();
}

void CFrameRate::SetActiveTime(float seconds) {
  m_lock.Lock();
  m_activeTime = seconds;
  m_lock.Unlock();
}

float CFrameRate::GetActiveTime() const {
  m_lock.Lock();
  const float seconds = m_activeTime;
  m_lock.Unlock();
  return seconds;
}

// The read and the write share one lock. GetActiveTime followed by SetActiveTime would let a grant
// from another thread slip in between and be lost.
void CFrameRate::AddActiveTime(float seconds) {
  m_lock.Lock();
  m_activeTime += seconds;
  m_lock.Unlock();
}

// ---- the frame ----

CD3DApplication::CD3DApplication() = default;

// A virtual call made from here would reach this class's own empty operations, not the view's
// overrides, so the scene's clean-up has to happen while the derived object still exists.
CD3DApplication::~CD3DApplication() {
  // The view's destructor runs Cleanup3DEnvironment; this only lets go of what is still held.
  ReleaseAndClear(m_pd3dDevice);
  ReleaseAndClear(m_pD3D);
}

HRESULT CD3DApplication::AdjustWindowForChange() {
  // Windowed mode puts back the style that Create saved; full screen uses a bare popup. m_windowed
  // must therefore be settled before this runs.
  const DWORD style = m_windowed ? m_windowStyle : (WS_POPUP | WS_VISIBLE | WS_SYSMENU);
  SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(style));
  return S_OK;
}

// Software vertex processing is accepted at once. Hardware and mixed processing need a vertex
// shader version above 0xFFFE00FF: version 1.0 is 0xFFFE0100 and passes, while 0xFFFE0000, no
// shader support, fails. Null caps fail as well. BuildDeviceList answers a failure by trying the
// next behaviour.
HRESULT CD3DApplication::ConfirmDevice(D3DCAPS8* caps, DWORD behavior, D3DFORMAT) {
  if ((behavior & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) == 0) return S_OK;
  if (caps != nullptr && caps->VertexShaderVersion > 0xFFFE00FFu) return S_OK;
  return E_FAIL;
}

HRESULT CD3DApplication::Create(HINSTANCE) {
  // The error box answers 0 once it has been shown; the failure is reported all the same.
  m_pD3D = Direct3DCreate8(D3D_SDK_VERSION);
  if (m_pD3D == nullptr) {
    DisplayErrorMsg(D3DAPPERR_NODIRECT3D, 0);
    return D3DAPPERR_NODIRECT3D;
  }

  if (FAILED(BuildDeviceList())) {
    ReleaseAndClear(m_pD3D);
    if (m_hWnd != nullptr) SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return D3DAPPERR_NODIRECT3D;
  }

  if (m_hWndFocus == nullptr) m_hWndFocus = m_hWnd;
  // Style and rectangles are taken before Initialize3DEnvironment, which writes the style back,
  // sizes the back buffer from the client rectangle and places the window by its bounds.
  m_windowStyle = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
  GetWindowRect(m_hWnd, &m_windowBounds);
  // A child window (the view's viewport) is placed in its parent's client coordinates.
  if ((m_windowStyle & WS_CHILD) != 0) {
    // A null source window means screen coordinates, and the count of 2 converts both corners of
    // the rectangle.
    if (HWND parent = GetParent(m_hWnd)) MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&m_windowBounds), 2);
  }
  GetClientRect(m_hWnd, &m_clientRect);

  // This runs before a device exists, so an override can prepare only what needs no device.
  if (const HRESULT hr = OneTimeSceneInit(); FAILED(hr)) {
    ReleaseAndClear(m_pD3D);
    DisplayErrorMsg(hr, 0);
    return hr;
  }
  if (const HRESULT hr = Initialize3DEnvironment(); FAILED(hr)) {
    ReleaseAndClear(m_pD3D);
    DisplayErrorMsg(hr, 0);
    return hr;
  }
  // Starting the clock last keeps the set-up time out of application time, and m_ready is raised
  // only once there is a device to draw with.
  AppTimer(TIMER_START);
  m_ready = true;
  return S_OK;
}

HRESULT CD3DApplication::BuildDeviceList() {
  if (m_pD3D == nullptr) return E_FAIL;
  static constexpr D3DDEVTYPE kDeviceTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
  static constexpr const wchar_t* kDeviceDescriptions[] = {L"HAL", L"REF"};

  m_adapterCount = 0;
  // Adapters beyond the fixed table are ignored.
  const UINT adapters = std::min<UINT>(m_pD3D->GetAdapterCount(), kMaxAdapters);
  for (UINT ordinal = 0; ordinal < adapters; ++ordinal) {
    AdapterInfo& adapter = m_adapters[ordinal];
    m_pD3D->GetAdapterIdentifier(ordinal, 0, &adapter.identifier);
    m_pD3D->GetAdapterDisplayMode(ordinal, &adapter.desktopMode);
    adapter.deviceCount = 0;
    adapter.currentDevice = 0;

    // The full-screen modes of the adapter, each size and format once, and their formats with the
    // desktop's first.
    D3DDISPLAYMODE modes[kMaxCollectedModes];
    D3DFORMAT formats[kMaxCollectedFormats];
    DWORD modeCount = 0;
    DWORD formatCount = 0;
    // The desktop format takes index 0, and the windowed test further down relies on that by
    // reading confirmed[0].
    formats[formatCount++] = adapter.desktopMode.Format;
    const UINT listed = m_pD3D->GetAdapterModeCount(ordinal);
    for (UINT i = 0; i < listed && modeCount < kMaxCollectedModes; ++i) {
      D3DDISPLAYMODE mode;
      if (FAILED(m_pD3D->EnumAdapterModes(ordinal, i, &mode))) continue;
      if (mode.Width < 640 || mode.Height < 400) continue;
      // An adapter lists the same size and format once per refresh rate. Only the first is kept,
      // and its rate is then set to 0 because it no longer stands for one rate.
      const bool seen = std::any_of(modes, modes + modeCount, [&](const D3DDISPLAYMODE& m) {
        return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
      });
      if (seen) continue;
      const bool knownFormat = std::find(formats, formats + formatCount, mode.Format) != formats + formatCount;
      if (!knownFormat && formatCount >= kMaxCollectedFormats) continue;  // the format table is full
      mode.RefreshRate = 0;
      modes[modeCount++] = mode;
      if (!knownFormat) formats[formatCount++] = mode.Format;
    }
    std::sort(modes, modes + modeCount, CompareDisplayModes);

    for (int t = 0; t < 2 && adapter.deviceCount < kMaxDevicesPerAdapter; ++t) {
      // The slot is filled first and counted only at the end of the pass. A device left without
      // modes is not counted, so the next type overwrites its slot.
      DeviceInfo& device = adapter.devices[adapter.deviceCount];
      device = DeviceInfo{};
      device.deviceType = kDeviceTypes[t];
      m_pD3D->GetDeviceCaps(ordinal, device.deviceType, &device.caps);
      device.description = kDeviceDescriptions[t];

      // These three arrays run parallel to formats: entry f holds the verdict, creation flags and
      // depth format for formats[f].
      bool confirmed[kMaxCollectedFormats] = {};
      DWORD behaviors[kMaxCollectedFormats] = {};
      D3DFORMAT depthFormats[kMaxCollectedFormats] = {};
      for (DWORD f = 0; f < formatCount; ++f) {
        depthFormats[f] = D3DFMT_UNKNOWN;
        // FALSE asks about full-screen use, with the same format for display and back buffer.
        if (FAILED(m_pD3D->CheckDeviceType(ordinal, device.deviceType, formats[f], formats[f], FALSE))) continue;
        // Candidates stand in order of preference and the first one ConfirmDevice accepts wins. A
        // device with hardware transform and pure support tries pure hardware, hardware, mixed,
        // then software; one without hardware transform tries software only.
        DWORD candidates[4];
        int candidateCount = 0;
        if (device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
          if (device.caps.DevCaps & D3DDEVCAPS_PUREDEVICE) {
            candidates[candidateCount++] = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
          }
          candidates[candidateCount++] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
          candidates[candidateCount++] = D3DCREATE_MIXED_VERTEXPROCESSING;
        }
        candidates[candidateCount++] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        for (int c = 0; c < candidateCount; ++c) {
          if (SUCCEEDED(ConfirmDevice(&device.caps, candidates[c], formats[f]))) {
            behaviors[f] = candidates[c];
            confirmed[f] = true;
            break;
          }
        }
        // When a depth buffer is wanted, a format without a matching depth format is dropped, and
        // its modes with it.
        if (confirmed[f] && m_useDepthBuffer &&
            !FindDepthStencilFormat(ordinal, device.deviceType, formats[f], &depthFormats[f])) {
          confirmed[f] = false;
        }
      }

      for (DWORD m = 0; m < modeCount && device.modeCount < kMaxModesPerDevice; ++m) {
        const DWORD f = static_cast<DWORD>(std::find(formats, formats + formatCount, modes[m].Format) - formats);
        if (f >= formatCount || !confirmed[f]) continue;
        ModeInfo& info = device.modes[device.modeCount++];
        info.width = modes[m].Width;
        info.height = modes[m].Height;
        info.format = modes[m].Format;
        info.behavior = behaviors[f];
        info.depthStencilFormat = depthFormats[f];
      }

      // The start mode: 640x480, in a 16-bit format when there is one.
      for (DWORD m = 0; m < device.modeCount; ++m) {
        if (device.modes[m].width == 640 && device.modes[m].height == 480) {
          device.currentMode = m;
          // A 16-bit match ends the search, while any other match is kept but may be replaced by a
          // later one. Without a 640x480 mode currentMode stays 0, the first mode of the list.
          if (Is16BitFormat(device.modes[m].format)) break;
        }
      }

      if (confirmed[0] && (device.caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)) {
        // canDoWindowed records the ability and windowed the present choice; ForceWindowed later
        // reads the first to set the second.
        device.canDoWindowed = true;
        device.windowed = true;
      }
      if (device.modeCount > 0) ++adapter.deviceCount;
    }
    if (adapter.deviceCount > 0) ++m_adapterCount;
  }

  if (m_adapterCount == 0) return D3DAPPERR_NOCOMPATIBLEDEVICES;
  // The first windowed device wins, and HAL is listed before REF within an adapter, so the
  // reference device is chosen only when that adapter's HAL entry cannot serve.
  for (DWORD a = 0; a < m_adapterCount; ++a) {
    for (DWORD d = 0; d < m_adapters[a].deviceCount; ++d) {
      if (m_adapters[a].devices[d].windowed) {
        m_currentAdapter = a;
        m_adapters[a].currentDevice = d;
        m_windowed = true;
        return S_OK;
      }
    }
  }
  // Full-screen devices alone are not enough: without a windowed one the list counts as a failure
  // and Create stops.
  return D3DAPPERR_NOWINDOWABLEDEVICES;
}

bool CD3DApplication::FindDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT targetFormat,
                                             D3DFORMAT* depthStencilFormat) {
  static constexpr struct {
    D3DFORMAT format;
    DWORD depth;
    DWORD stencil;
  } kCandidates[] = {
      {D3DFMT_D16, 16, 0},     {D3DFMT_D15S1, 15, 1},   {D3DFMT_D24X8, 24, 0},
      {D3DFMT_D24S8, 24, 8},   {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D32, 32, 0},
  };
  // The first fit in table order wins, not the deepest. With 16 depth bits and no stencil, D16 is
  // tried first, D15S1 is skipped for its 15 bits and D24X8 follows. With 8 stencil bits only
  // D24S8 qualifies. On failure the output is left as it was.
  for (const auto& c : kCandidates) {
    if (m_minDepthBits > c.depth || m_minStencilBits > c.stencil) continue;
    if (SUCCEEDED(m_pD3D->CheckDeviceFormat(adapter, deviceType, targetFormat, D3DUSAGE_DEPTHSTENCIL,
                                            D3DRTYPE_SURFACE, c.format)) &&
        SUCCEEDED(m_pD3D->CheckDepthStencilMatch(adapter, deviceType, targetFormat, targetFormat, c.format))) {
      *depthStencilFormat = c.format;
      return true;
    }
  }
  return false;
}

void CD3DApplication::ReadBackBufferDesc() {
  IDirect3DSurface8* backBuffer = nullptr;
  if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer != nullptr) {
    backBuffer->GetDesc(&m_backBufferDesc);
    // GetBackBuffer adds a reference, and a back buffer still held would make a later Reset fail.
    backBuffer->Release();
  }
}

HRESULT CD3DApplication::Initialize3DEnvironment() {
  AdapterInfo& adapter = m_adapters[m_currentAdapter];
  DeviceInfo& device = adapter.devices[adapter.currentDevice];
  ModeInfo& mode = device.modes[device.currentMode];

  AdjustWindowForChange();

  m_presentParams = D3DPRESENT_PARAMETERS{};
  m_presentParams.Windowed = device.windowed ? TRUE : FALSE;
  m_presentParams.BackBufferCount = 1;
  m_presentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
  m_presentParams.EnableAutoDepthStencil = m_useDepthBuffer ? TRUE : FALSE;
  m_presentParams.AutoDepthStencilFormat = mode.depthStencilFormat;
  m_presentParams.hDeviceWindow = m_hWnd;

  ProcessState& s = State();
  // Cleared first, so that a refused or unrequested multisample reads as not granted after a
  // repeated set-up too.
  s.multisampleGranted = false;
  m_presentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
  if (s.multisampleRequested &&
      SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(0, device.deviceType, mode.format, TRUE,
                                                   D3DMULTISAMPLE_2_SAMPLES))) {
    s.multisampleGranted = true;
    m_presentParams.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
  }

  if (device.windowed) {
    // A windowed back buffer takes the client size saved by Create and the desktop's format; the
    // listed mode's size and format serve full screen only.
    m_presentParams.BackBufferWidth = static_cast<UINT>(m_clientRect.right - m_clientRect.left);
    m_presentParams.BackBufferHeight = static_cast<UINT>(m_clientRect.bottom - m_clientRect.top);
    m_presentParams.BackBufferFormat = adapter.desktopMode.Format;
  } else {
    m_presentParams.BackBufferWidth = mode.width;
    m_presentParams.BackBufferHeight = mode.height;
    m_presentParams.BackBufferFormat = mode.format;
  }

  // The flag is stored in the mode entry itself, so it stays there for later set-ups; setting it
  // again changes nothing.
  mode.behavior |= D3DCREATE_MULTITHREADED;
  HRESULT hr = m_pD3D->CreateDevice(m_currentAdapter, device.deviceType, m_hWndFocus, mode.behavior,
                                    &m_presentParams, &m_pd3dDevice);
  if (SUCCEEDED(hr)) {
    if (device.windowed) {
      SetWindowPos(m_hWnd, HWND_TOPMOST, m_windowBounds.left, m_windowBounds.top,
                   m_windowBounds.right - m_windowBounds.left, m_windowBounds.bottom - m_windowBounds.top,
                   SWP_SHOWWINDOW);
    }
    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    m_behaviorFlags = mode.behavior;

    const bool hal = device.deviceType == D3DDEVTYPE_HAL;
    m_deviceStats = device.deviceType == D3DDEVTYPE_REF ? L"REF" : (hal ? L"HAL" : L"SW");
    const DWORD processing = mode.behavior;
    // The pure test has to come first, because a pure device also carries the hardware flag and
    // would otherwise be labelled as plain hardware.
    if ((processing & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (processing & D3DCREATE_PUREDEVICE)) {
      m_deviceStats += hal ? L" (pure hw vp)" : L" (simulated pure hw vp)";
    } else if (processing & D3DCREATE_HARDWARE_VERTEXPROCESSING) {
      m_deviceStats += hal ? L" (hw vp)" : L" (simulated hw vp)";
    } else if (processing & D3DCREATE_MIXED_VERTEXPROCESSING) {
      m_deviceStats += hal ? L" (mixed vp)" : L" (simulated mixed vp)";
    } else if (processing & D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
      m_deviceStats += L" (sw vp)";
    }
    if (hal) {
      m_deviceStats += L": ";
      m_deviceStats += plat::Utf8ToWide(adapter.identifier.Description).c_str();
    }

    ReadBackBufferDesc();

    hr = InitDeviceObjects();
    if (SUCCEEDED(hr)) hr = RestoreDeviceObjects();
    if (SUCCEEDED(hr)) {
      m_active = true;
      return S_OK;
    }
    // Both undo steps run whichever of the two set-up steps failed, so overrides must cope with
    // objects that were never created.
    InvalidateDeviceObjects();
    DeleteDeviceObjects();
    ReleaseAndClear(m_pd3dDevice);
  }
  // The HAL failure is shown here with its real code, since the caller receives only E_FAIL. Other
  // device types hand their code to the caller.
  if (device.deviceType == D3DDEVTYPE_HAL) {
    DisplayErrorMsg(hr, 0);
    return E_FAIL;
  }
  return hr;
}

HRESULT CD3DApplication::Render3DEnvironment(bool testOnly) {
  if (m_pd3dDevice == nullptr) return E_FAIL;
  HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
  if (FAILED(hr)) {
    if (testOnly) return E_FAIL;
    if (hr == D3DERR_DEVICELOST) return S_OK;  // no frame until the device comes back
    // What passes this line is a device that is back but must be reset before it can draw.
    if (hr != D3DERR_DEVICENOTRESET) return hr;
    if (m_windowed) {
      AdapterInfo& adapter = m_adapters[m_currentAdapter];
      // The desktop format may have changed while the device was away, and a windowed back buffer
      // has to follow it before the reset.
      m_pD3D->GetAdapterDisplayMode(m_currentAdapter, &adapter.desktopMode);
      m_presentParams.BackBufferFormat = adapter.desktopMode.Format;
    }
    OnBeforeDeviceReset();
    hr = Resize3DEnvironment();
    // The after-call is made only on success, so an override must not count on each
    // OnBeforeDeviceReset being followed by its partner.
    if (SUCCEEDED(hr)) OnAfterDeviceReset();
    return hr;
  }
  if (testOnly) return S_OK;

  const float appTime = AppTimer(TIMER_GETAPPTIME);
  const float elapsed = AppTimer(TIMER_GETELAPSEDTIME);
  // No time has passed, either because the clock is stopped or because two calls read the same
  // instant. The frame is skipped and m_time and m_elapsedTime keep their last values.
  if (elapsed == 0.0f) return S_OK;
  m_time = appTime;
  m_elapsedTime = elapsed;

  if (FAILED(hr = FrameMove())) return hr;
  if (FAILED(hr = Render())) return hr;

  ProcessState& s = State();
  const float absolute = AppTimer(TIMER_GETABSOLUTETIME);
  ++s.frames;
  // The rate is refreshed after more than a second and averaged over the real span: 61 frames in
  // 1.02 seconds give 59.80. It uses absolute time, which a stopped clock does not freeze.
  if (absolute - s.lastFrameRateTime > 1.0f) {
    m_fps = static_cast<float>(s.frames) / (absolute - s.lastFrameRateTime);
    s.frames = 0;
    s.lastFrameRateTime = absolute;
    D3DDISPLAYMODE display;
    m_pD3D->GetAdapterDisplayMode(m_currentAdapter, &display);
    m_frameStats.Format(L"%.02f fps (%dx%dx%d)", static_cast<double>(m_fps),
                        static_cast<int>(m_backBufferDesc.Width), static_cast<int>(m_backBufferDesc.Height),
                        display.Format == D3DFMT_X8R8G8B8 ? 32 : 16);
    if (m_useDepthBuffer) {
      const AdapterInfo& adapter = m_adapters[m_currentAdapter];
      const DeviceInfo& device = adapter.devices[adapter.currentDevice];
      m_frameStats += DepthFormatText(device.modes[device.currentMode].depthStencilFormat);
    }
  }

  // The result is not looked at; a device lost here is noticed by the cooperative-level test of
  // the next call.
  m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
  return S_OK;
}

HRESULT CD3DApplication::Resize3DEnvironment() {
  // Resources in the default memory pool must be released before Reset, which fails while they
  // exist.
  HRESULT hr = InvalidateDeviceObjects();
  if (FAILED(hr)) return hr;
  if (FAILED(hr = m_pd3dDevice->Reset(&m_presentParams))) {
    m_resetFailed = true;
    // Run draws nothing while m_ready is false, so a failed reset ends its drawing.
    m_ready = false;
    return hr;
  }
  ReadBackBufferDesc();
  m_pd3dDevice->ShowCursor(FALSE);
  if (FAILED(hr = RestoreDeviceObjects())) return hr;
  return S_OK;
}

void CD3DApplication::Cleanup3DEnvironment() {
  // Both flags drop before anything is released, so that Run's callback no longer asks for a
  // frame.
  m_active = false;
  m_ready = false;
  if (m_pd3dDevice != nullptr) {
    InvalidateDeviceObjects();
    DeleteDeviceObjects();
    // A texture or buffer still bound and the device hold each other: unbound, both can go.
    for (DWORD stage = 0; stage < 8; ++stage) (void)m_pd3dDevice->SetTexture(stage, nullptr);
    for (UINT stream = 0; stream < 16; ++stream) (void)m_pd3dDevice->SetStreamSource(stream, nullptr, 0);
    (void)m_pd3dDevice->SetIndices(nullptr, 0);
    ReleaseAndClear(m_pd3dDevice);
  }
  ReleaseAndClear(m_pD3D);
  FinalCleanup();
}

HRESULT CD3DApplication::CheckDeviceWhileFullscreen() {
  if (m_windowed || m_pd3dDevice == nullptr) return S_OK;
  // Any failure of the test, a passing loss included, leads to the switch to a window. The outcome
  // of the switch is not passed on.
  if (FAILED(m_pd3dDevice->TestCooperativeLevel())) ForceWindowed();
  return S_OK;
}

// Rebuilds the device in a window, on the current device if it can do so and otherwise on the
// first in the list that can. The old device must be gone completely before
// Initialize3DEnvironment creates the new one.
HRESULT CD3DApplication::ForceWindowed() {
  AdapterInfo* adapter = &m_adapters[m_currentAdapter];
  DeviceInfo* device = &adapter->devices[adapter->currentDevice];
  if (!device->canDoWindowed) {
    device = nullptr;
    for (DWORD a = 0; a < m_adapterCount && device == nullptr; ++a) {
      for (DWORD d = 0; d < m_adapters[a].deviceCount; ++d) {
        if (m_adapters[a].devices[d].canDoWindowed) {
          m_currentAdapter = a;
          m_adapters[a].currentDevice = d;
          adapter = &m_adapters[a];
          device = &m_adapters[a].devices[d];
          break;
        }
      }
    }
    if (device == nullptr) return E_FAIL;
  }
  device->windowed = true;
  m_windowed = true;
  m_ready = false;
  InvalidateDeviceObjects();
  DeleteDeviceObjects();
  if (m_pd3dDevice != nullptr) {
    // Release is called directly because its return value matters: a count above 0 means something
    // still holds the old device, and the switch stops there with an error.
    const ULONG left = m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
    if (left > 0) {
      DisplayErrorMsg(D3DAPPERR_NONZEROREFCOUNT, 0);
      return D3DAPPERR_NONZEROREFCOUNT;
    }
  }
  if (const HRESULT hr = Initialize3DEnvironment(); FAILED(hr)) {
    DisplayErrorMsg(hr, 0);
    return hr;
  }
  m_ready = true;
  return S_OK;
}

HRESULT CD3DApplication::DisplayErrorMsg(HRESULT code, DWORD) {
  ProcessState& s = State();
  if (s.errorShown) return 0;
  CString text;
  // D3DAPPERR_NONZEROREFCOUNT, for example, ends the text with ( 1857.11 ).
  text.Format(L"%s ( %d.%d )", kD3DAppErrorText, kD3DAppErrorMajor, ErrorMinor(code));
  MessageBoxW(nullptr, text.GetString(), kD3DAppErrorCaption, MB_ICONERROR);
  plat::Sleep(10);
  if (m_hWnd != nullptr) {
    // SendMessageW returns only after the window has handled the close, so m_hWnd may be destroyed
    // by the next line.
    SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
    s.errorShown = true;
  }
  s.exitFlag = true;
  return code;
}

INT CD3DApplication::Run() {
  plat::MessageLoop* loop = plat::MessageLoop::Current();
  if (loop == nullptr) return 0;
  // The callback answers false when no frame may be drawn and true after an attempt. A failed
  // frame closes the window instead of being tried again.
  return loop->Run([this](LONG) {
    if (!m_active || !m_ready) return false;
    if (FAILED(Render3DEnvironment(false))) SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return true;
  });
}

LRESULT CD3DApplication::MsgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void CD3DApplication::Pause(bool pause) {
  ProcessState& s = State();
  // Only the outermost pair touches the clock: two pauses and two resumes take the count through
  // 1, 2, 1, 0, stopping it at the first 1 and starting it at 0. Each resume needs an earlier
  // pause, since a count of -1 leaves the frame not ready.
  s.pauseCount += pause ? 1 : -1;
  m_ready = s.pauseCount == 0;
  if (pause && s.pauseCount == 1) AppTimer(TIMER_STOP);
  if (!pause && s.pauseCount == 0) AppTimer(TIMER_START);
}

// ---- the desktop mode ----

bool CD3DApplication::CheckDisplayMode() {
  ProcessState& s = State();
  // Set ahead so that the successful returns need no further step; the failing paths clear it.
  s.displayAcceptable = true;
  DEVMODEW saved;
  // Windows reads dmSize to learn the structure's size, so it has to be set before the call.
  saved.dmSize = 220;
  if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &saved)) {
    s.displayAcceptable = false;
    return false;
  }
  DWORD bits = saved.dmBitsPerPel;
  if ((bits == 16 || bits == 32) && saved.dmPelsWidth >= 1024 && saved.dmPelsHeight >= 768) return true;
  // Other depths fall back to 16 bits: a 24-bit desktop is offered 1024x768 in 16 bits, a 32-bit
  // one keeps its 32.
  if (bits != 16 && bits != 32) bits = 16;

  CString caption, first, second;
  caption.Format(kDisplaySettingsCaption, kD3DAppProductName);
  first.Format(kDisplaySettingsQuestion, kD3DAppProductName);
  second = kDisplaySettingsRestoreNote;
  const CString question = first + L"\n\n" + second;
  const bool ok = MessageBoxW(nullptr, question.GetString(), caption.GetString(),
                              MB_OKCANCEL | MB_ICONINFORMATION | MB_TASKMODAL | MB_SETFOREGROUND) == IDOK;
  if (ok) {
    plat::Sleep(10);
    // The mode is first tried, then confirmed by the user, then stored. Each step runs only if the
    // one before succeeded, so an unanswered question never reaches the storing call.
    if (SetDisplayMode1024x768(saved.dmDisplayFrequency, bits, true) && KeepNewDisplaySettings() &&
        SetDisplayMode1024x768(saved.dmDisplayFrequency, bits, false)) {
      return true;
    }
  }
  s.displayAcceptable = false;
  // Only an accepted question can have changed the desktop, so only then is the saved mode put
  // back.
  if (ok) ChangeDisplaySettingsW(&saved, CDS_UPDATEREGISTRY | CDS_GLOBAL);
  CString line1, line2;
  line1.Format(kDisplayErrorLine1, kD3DAppProductName);
  line2.Format(kDisplayErrorLine2, kD3DAppSupportAddress);
  const CString error = line1 + L"\n" + line2 + L"\n" + kDisplayErrorLine3;
  MessageBoxW(nullptr, error.GetString(), kD3DAppErrorCaption, MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
  return false;
}

bool CD3DApplication::SetDisplayMode1024x768(DWORD maxRefresh, DWORD bitsPerPixel, bool temporary) {
  // Windows may report 0 or 1 for the hardware's default rate; used as the upper limit, that would
  // rule out ordinary modes.
  if (maxRefresh < 60) maxRefresh = 60;
  DEVMODEW mode;
  if (!FindDisplayMode(&mode, 1024, 768, maxRefresh, bitsPerPixel)) return false;
  // CDS_TEST only asks whether the mode would work, so a refusal here leaves the desktop
  // untouched.
  if (ChangeDisplaySettingsW(&mode, CDS_TEST) != DISP_CHANGE_SUCCESSFUL) return false;
  // On Windows 2000 (version code 7) the temporary switch is stored as well.
  const DWORD flags = temporary && GetWindowsVersionCode() != 7 ? CDS_FULLSCREEN : CDS_UPDATEREGISTRY;
  return ChangeDisplaySettingsW(&mode, flags) == DISP_CHANGE_SUCCESSFUL;
}

bool CD3DApplication::FindDisplayMode(DEVMODEW* mode, DWORD width, DWORD height, DWORD maxRefresh,
                                      DWORD bitsPerPixel) {
  bool found = false;
  DEVMODEW candidate;
  candidate.dmSize = 220;
  for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &candidate); ++i) {
    if (candidate.dmPelsWidth != width || candidate.dmPelsHeight != height || candidate.dmBitsPerPel != bitsPerPixel ||
        candidate.dmDisplayFrequency > maxRefresh) {
      continue;
    }
    // Keeps the highest rate within the limit: from 60, 75 and 85 Hz with a limit of 75, the 75 Hz
    // mode. The caller's structure is read only after a first match has filled it, so it may come
    // in uninitialized, and it stays untouched when nothing fits.
    if (!found || candidate.dmDisplayFrequency > mode->dmDisplayFrequency) {
      *mode = candidate;
      found = true;
    }
  }
  return found;
}
