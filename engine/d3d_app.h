// The Direct3D application frame: owns the Direct3D object and the main view's device, picks the
// device from the list of adapters, devices and modes, draws one frame per idle pass of the
// application (device test, reset when needed, timer, FrameMove, Render, frame-rate text,
// Present), and checks the desktop display mode at start-up. The main view derives from it and
// overrides the scene operations; the frame always runs windowed.
//
// Beside it: the process-wide application clock AppTimer, the frame-rate governor CFrameRate,
// the DirectX version query, and the process-wide flags the shell reads.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/singleton.h"
#include "platform/d3d8/d3d8.h"
#include "platform/text/cstring.h"
#include "platform/thread/sync.h"
#include "platform/ui/display_settings.h"
#include "platform/ui/window.h"

// Errors of the frame, with the minor numbers DisplayErrorMsg shows for them.
inline constexpr HRESULT D3DAPPERR_NODIRECT3D = static_cast<HRESULT>(0x82000001u);
inline constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x82000003u);
inline constexpr HRESULT D3DAPPERR_NOWINDOWABLEDEVICES = static_cast<HRESULT>(0x82000004u);
inline constexpr HRESULT D3DAPPERR_NOHARDWAREDEVICE = static_cast<HRESULT>(0x82000005u);
inline constexpr HRESULT D3DAPPERR_HALNOTCOMPATIBLE = static_cast<HRESULT>(0x82000006u);
inline constexpr HRESULT D3DAPPERR_NOWINDOWEDHAL = static_cast<HRESULT>(0x82000007u);
inline constexpr HRESULT D3DAPPERR_NODESKTOPHAL = static_cast<HRESULT>(0x82000008u);
inline constexpr HRESULT D3DAPPERR_NOHALTHISMODE = static_cast<HRESULT>(0x82000009u);
inline constexpr HRESULT D3DAPPERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x8200000Au);
inline constexpr HRESULT D3DAPPERR_MEDIANOTFOUND = static_cast<HRESULT>(0x8200000Bu);
inline constexpr HRESULT D3DAPPERR_RESIZEFAILED = static_cast<HRESULT>(0x8200000Cu);

inline constexpr int kD3DAppErrorMajor = 1857;
inline constexpr int kMaxAdapters = 10;
inline constexpr int kMaxDevicesPerAdapter = 5;
inline constexpr int kMaxModesPerDevice = 150;
inline constexpr int kMaxCollectedModes = 100;
inline constexpr int kMaxCollectedFormats = 20;

struct ModeInfo {
  DWORD width = 0;
  DWORD height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  DWORD behavior = 0;  // the vertex-processing creation flags confirmed for the format
  D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

struct DeviceInfo {
  D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
  D3DCAPS8 caps;
  const wchar_t* description = L"";
  bool canDoWindowed = false;
  DWORD modeCount = 0;
  ModeInfo modes[kMaxModesPerDevice];
  DWORD currentMode = 0;
  bool windowed = false;
  D3DMULTISAMPLE_TYPE multiSampleType = D3DMULTISAMPLE_NONE;
};

struct AdapterInfo {
  D3DADAPTER_IDENTIFIER8 identifier;
  D3DDISPLAYMODE desktopMode;
  DWORD deviceCount = 0;
  DeviceInfo devices[kMaxDevicesPerAdapter];
  DWORD currentDevice = 0;
};

class CD3DApplication {
public:
  CD3DApplication();
  virtual ~CD3DApplication();
  CD3DApplication(const CD3DApplication&) = delete;
  CD3DApplication& operator=(const CD3DApplication&) = delete;

  // ---- overridable operations, in the order of the frame's table ----
  virtual HRESULT AdjustWindowForChange();
  virtual void OnBeforeDeviceReset() {}
  virtual void OnAfterDeviceReset() {}
  virtual HRESULT ConfirmDevice(D3DCAPS8* caps, DWORD behavior, D3DFORMAT format);
  virtual HRESULT OneTimeSceneInit() { return S_OK; }
  virtual HRESULT InitDeviceObjects() { return S_OK; }
  virtual HRESULT RestoreDeviceObjects() { return S_OK; }
  virtual HRESULT FrameMove() { return S_OK; }
  virtual HRESULT Render() { return S_OK; }
  virtual HRESULT InvalidateDeviceObjects() { return S_OK; }
  virtual HRESULT DeleteDeviceObjects() { return S_OK; }
  virtual HRESULT FinalCleanup() { return S_OK; }
  // Builds the device list and creates the device in the window set before. The instance is not read.
  virtual HRESULT Create(HINSTANCE instance);
  // A message loop that renders while idle; the program drives frames from its idle handler instead.
  virtual INT Run();
  virtual LRESULT MsgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Nestable: ready exactly while the count is 0; the first pause stops the clock.
  virtual void Pause(bool pause);

  // ---- the frame ----
  // With testOnly, only whether the device is usable (S_OK) or not (E_FAIL); else one frame.
  HRESULT Render3DEnvironment(bool testOnly);
  HRESULT Resize3DEnvironment();
  void Cleanup3DEnvironment();
  HRESULT CheckDeviceWhileFullscreen();
  HRESULT ForceWindowed();
  // Shows the fatal error box once, closes the window and sets the exit flag; returns `code`, or
  // 0 when the box was shown before.
  HRESULT DisplayErrorMsg(HRESULT code, DWORD messageType);

  // ---- the desktop mode ----
  bool CheckDisplayMode();
  bool SetDisplayMode1024x768(DWORD maxRefresh, DWORD bitsPerPixel, bool temporary);
  bool FindDisplayMode(DEVMODEW* mode, DWORD width, DWORD height, DWORD maxRefresh, DWORD bitsPerPixel);

  // ---- what the view and the shell read and set ----
  void SetWindow(HWND window) { m_hWnd = window; }
  HWND GetWindow() const { return m_hWnd; }
  void SetFocusWindow(HWND window) { m_hWndFocus = window; }
  bool IsWindowed() const { return m_windowed; }
  bool IsActive() const { return m_active; }
  bool IsReady() const { return m_ready; }
  bool HasResetFailed() const { return m_resetFailed; }
  IDirect3DDevice8* GetDevice() const { return m_pd3dDevice; }
  IDirect3D8* GetDirect3D() const { return m_pD3D; }
  const CString& GetDeviceStats() const { return m_deviceStats; }
  const CString& GetFrameStats() const { return m_frameStats; }
  float GetTime() const { return m_time; }
  float GetElapsedTime() const { return m_elapsedTime; }
  float GetFPS() const { return m_fps; }
  DWORD GetAdapterCount() const { return m_adapterCount; }
  const AdapterInfo& GetAdapter(DWORD index) const { return m_adapters[index]; }
  DWORD GetCurrentAdapter() const { return m_currentAdapter; }
  const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_presentParams; }
  const D3DSURFACE_DESC& GetBackBufferDesc() const { return m_backBufferDesc; }

protected:
  HRESULT BuildDeviceList();
  bool FindDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT targetFormat,
                              D3DFORMAT* depthStencilFormat);
  HRESULT Initialize3DEnvironment();
  void ReadBackBufferDesc();

  AdapterInfo m_adapters[kMaxAdapters];
  DWORD m_adapterCount = 0;
  DWORD m_currentAdapter = 0;
  bool m_windowed = false;
  bool m_active = false;
  bool m_ready = false;
  bool m_resetFailed = false;
  D3DPRESENT_PARAMETERS m_presentParams;
  HWND m_hWnd = nullptr;
  HWND m_hWndFocus = nullptr;
  IDirect3D8* m_pD3D = nullptr;
  IDirect3DDevice8* m_pd3dDevice = nullptr;
  D3DCAPS8 m_d3dCaps;
  D3DSURFACE_DESC m_backBufferDesc;
  DWORD m_behaviorFlags = 0;
  DWORD m_windowStyle = 0;
  RECT m_windowBounds{};
  RECT m_clientRect{};
  float m_time = 0.0f;
  float m_elapsedTime = 0.0f;
  float m_fps = 0.0f;
  CString m_deviceStats;
  CString m_frameStats;
  bool m_useDepthBuffer = false;
  DWORD m_minDepthBits = 16;
  DWORD m_minStencilBits = 0;
};

// ---- the application clock, in seconds ----
enum TIMER_COMMAND {
  TIMER_RESET = 0,
  TIMER_START = 1,
  TIMER_STOP = 2,
  TIMER_ADVANCE = 3,
  TIMER_GETABSOLUTETIME = 4,
  TIMER_GETAPPTIME = 5,
  TIMER_GETELAPSEDTIME = 6,
};
// Commands 0 to 3 return 0, 4 to 6 their time, anything else −1. The elapsed time is shared: each
// caller gets the time since the previous caller's call.
float AppTimer(int command);

// ---- the frame-rate governor ----
class CFrameRate : public CTVekSingleton<CFrameRate> {
public:
  CFrameRate();
  void WakeUp();
  void ClearWake();
  bool IsAwake() const { return m_awake.load(std::memory_order_relaxed); }
  // The active time is also granted from other threads (a received group packet).
  void SetActiveTime(float seconds);
  float GetActiveTime() const;
  void AddActiveTime(float seconds);

private:
  mutable CCriticalSection m_lock;
  std::atomic<bool> m_awake{false};  // written under the lock, read without it
  float m_activeTime = 0.0f;
};

// The DirectX setup version of the level the program was written for: version 0x00040008,
// revision 0x00010371 ("4.8.1.881"). Null outputs are skipped.
bool GetDirectXVersion(DWORD* version, DWORD* revision);

// ---- process-wide flags ----
// Whether multisampling is asked for (the settings' TryMultiSample2) and whether the device got it.
bool GetMultisampleRequested();
void SetMultisampleRequested(bool requested);
bool GetMultisampleGranted();
// The device set-up's answer; a device without multisampling lets tests stand in for one with it.
void SetMultisampleGranted(bool granted);
// Whether the desktop mode was found usable (or switched and kept) at the last check.
bool GetDisplayAcceptable();
// Set by the fatal error box; the shell quits at the end of its idle pass.
bool GetApplicationExitFlag();
void SetApplicationExitFlag(bool exit);

// The keep-the-new-display-settings dialog (resource 248, 15 s time-out, 1 s tick): true only
// when the user keeps the settings in time. The dialogs layer installs the real dialog; unset, the
// question goes to the process's answerer as a modal dialog whose OK keeps them.
using KeepDisplaySettingsFn = bool (*)(DWORD timeoutMs, DWORD tickMs);
void SetKeepDisplaySettingsHook(KeepDisplaySettingsFn hook);
KeepDisplaySettingsFn GetKeepDisplaySettingsHook();

// Puts the process-wide state of the frame back to its start (the clock, the shown-once error
// box, the pause count and the flags above), for tests that run several frames in one process.
void ResetD3DAppProcessState();
