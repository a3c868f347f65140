// CInterfaceAvatar: the turning figure of the avatar create interface. It stands in a screen
// rectangle in front of the camera, is dressed through the avatar manager, and changes a part's
// style or colour when the user clicks the interface's arrows and swatches. Its avatar has user
// id 0, so it turns by its rotation mode and plays no movement animations.
//
// Main thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "avatars/avatar.h"
#include "avatars/avatar_definitions.h"
#include "core/hit_area.h"
#include "platform/text/cstring.h"

class C3DCamera;
class ResMan;
namespace IFD {
class CInterfaceMgr;
}

class CInterfaceAvatar {
public:
  // Screen pixels per world unit at the preview's distance.
  static constexpr float kPixelsPerUnit = 1150.0f;
  static constexpr float kCameraDistance = 0.6f;

  CInterfaceAvatar();
  ~CInterfaceAvatar();
  CInterfaceAvatar(const CInterfaceAvatar&) = delete;
  CInterfaceAvatar& operator=(const CInterfaceAvatar&) = delete;

  void SetScreenRect(int x, int y, int width, int height);
  void SetLayerKey(std::uint32_t key) { m_layerKey = key; }
  void Load(ResMan* resMan, int avatarId, int baseMeshId, const CString& appearanceText,
            const AVD::CLimitManager& limits, IFD::CInterfaceMgr* interfaceMgr, bool applyAppearance);
  void DoPlaceCamera();
  // The point that the camera's view and projection show at pixel (x, y) of a screen of that
  // size, at the depth where they show kPixelsPerUnit pixels a unit; `fallback` when the camera
  // cannot tell (no projection or screen yet).
  static CVector3 ScreenPointAtScale(const C3DCamera& camera, const CVector3& fallback, float x, float y,
                                     float screenWidth, float screenHeight);
  void SetAnimationActive(bool shown);
  void DoReleaseAvatar();
  void SetPartColour(int part, int colourValue, IFD::CInterfaceMgr* interfaceMgr, const AVD::CLimitManager& limits);
  void ChangePartStyle(int part, bool next, IFD::CInterfaceMgr* interfaceMgr, const AVD::CLimitManager& limits);

  const boost::shared_ptr<C3DAvatar>& GetAvatar() const { return m_avatar; }
  const CHitRect& GetScreenRect() const { return m_rect; }
  std::uint32_t GetLayerKey() const { return m_layerKey; }
  int GetAvatarId() const { return m_avatarId; }
  int GetBaseMeshId() const { return m_baseMeshId; }

private:
  // The figure stands before the camera, where the walls of the scene often stand nearer: the
  // depth of the scene is cleared just below the figure's layer, above the window's.
  void AddDepthClear();
  void RemoveDepthClear();

  boost::shared_ptr<C3DAvatar> m_avatar;
  boost::shared_ptr<C3DVisibleEntity> m_depthClear;
  std::uint32_t m_depthClearKey = 0;
  std::uint32_t m_depthClearId = 0;
  CHitRect m_rect;
  std::uint32_t m_layerKey = 0;
  int m_avatarId = 0;
  int m_baseMeshId = 0;
};
