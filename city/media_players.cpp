#include "city/media_players.h"

bool IsVideoEnabled() { return false; }
bool IsAudioEnabled() { return false; }

HRESULT CVideoGraphPlayer::BuildGraph(HWND notifyWindow) {
  m_notifyWindow = notifyWindow;
  m_graphBuilt = false;
  // Without a media stack there is no graph to build; the call still succeeds.
  m_lastResult = S_OK;
  return S_OK;
}

HRESULT CVideoGraphPlayer::ReleaseGraph() {
  m_graphBuilt = false;
  return S_OK;
}

HRESULT CVideoGraphPlayer::FrameMove(IDirect3DDevice8* /*device*/, float /*elapsed*/) { return S_OK; }

CAudioGraphPlayer::CAudioGraphPlayer() {
  if (IsAudioEnabled()) BuildEmptyGraph();
}

HRESULT CAudioGraphPlayer::BuildEmptyGraph() {
  m_graphBuilt = false;
  m_lastResult = S_OK;
  return S_OK;
}

HRESULT CAudioGraphPlayer::ReleaseGraph() {
  m_graphBuilt = false;
  return S_OK;
}
