// The world's two media players. While video and audio are not enabled in this build they hold
// no graph: building and releasing one only record that it was asked for, and the per-frame
// update has nothing to feed.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

class CVideoGraphPlayer {
public:
  CVideoGraphPlayer() = default;
  virtual ~CVideoGraphPlayer() = default;
  CVideoGraphPlayer(const CVideoGraphPlayer&) = delete;
  CVideoGraphPlayer& operator=(const CVideoGraphPlayer&) = delete;

  // `notifyWindow` receives the graph's notifications once a graph exists.
  virtual HRESULT BuildGraph(HWND notifyWindow);
  virtual HRESULT ReleaseGraph();
  // Copies the newest video frame into the video texture.
  virtual HRESULT FrameMove(IDirect3DDevice8* device, float elapsed);

  bool HasGraph() const { return m_graphBuilt; }
  HWND GetNotifyWindow() const { return m_notifyWindow; }
  // The graph call's recorded result; a missing media stack never fails a world broadcast.
  HRESULT GetLastGraphResult() const { return m_lastResult; }

protected:
  bool m_graphBuilt = false;
  HWND m_notifyWindow = nullptr;
  HRESULT m_lastResult = S_OK;
};

class CAudioGraphPlayer {
public:
  CAudioGraphPlayer();
  virtual ~CAudioGraphPlayer() = default;
  CAudioGraphPlayer(const CAudioGraphPlayer&) = delete;
  CAudioGraphPlayer& operator=(const CAudioGraphPlayer&) = delete;

  // The empty music graph that play lists are later loaded into.
  virtual HRESULT BuildEmptyGraph();
  virtual HRESULT ReleaseGraph();

  bool HasGraph() const { return m_graphBuilt; }
  HRESULT GetLastGraphResult() const { return m_lastResult; }

protected:
  bool m_graphBuilt = false;
  HRESULT m_lastResult = S_OK;
};

// Whether this build plays video and music; both are off until the media stack is in.
bool IsVideoEnabled();
bool IsAudioEnabled();
