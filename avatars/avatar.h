// C3DAvatar: one animated avatar in the scene (a group member's figure, the user's own, a city
// object, the avatar preview). It owns a skinned base mesh drawn through the world's render list,
// an item mesh per worn item, the materials of its skin and its appearance record. Movement
// reports turn into walk, run, step and turn animations and a heading; the render list's pure
// list calls the per-frame update. Dressing (avatar_dressing.cpp) turns the appearance record and
// the avatar definition into the meshes and the composite skin.
//
// The mesh's fade factor, alpha floor and alpha cap are the engine mesh's opacity, minimum and
// maximum alpha. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "avatars/avatar_choice_data.h"
#include "avatars/avatar_definitions.h"
#include "core/geometry.h"
#include "core/hires_timer.h"
#include "engine/anim_controller.h"
#include "engine/entity.h"
#include "if3d/util_functions.h"
#include "platform/text/cstring.h"

class C3DMaterial;
class C3DMesh;
namespace IFD {
class CInterfaceMgr;
}
namespace RAW3D {
class CModel3D;
}

class C3DAvatar : public C3DVisibleEntity,
                  public CAnimController,
                  public IF3D::CUtilFunctions,
                  public boost::enable_shared_from_this<C3DAvatar> {
public:
  static constexpr int kSlotCount = 11;
  static constexpr int kModeAutomatic = 11;
  static constexpr int kEmoteSlot = 10;
  static constexpr float kCrossFade = 0.35f;
  static constexpr float kBuiltScale = 0.00152f;
  static constexpr std::uint32_t kDefaultLayerKey = 1000;
  // Interface type of the avatar create interface.
  static constexpr int kAvatarCreateInterface = 3;

  C3DAvatar();
  ~C3DAvatar() override;
  C3DAvatar(const C3DAvatar&) = delete;
  C3DAvatar& operator=(const C3DAvatar&) = delete;

  // ---- entity slots ----
  // The per-frame update: *elapsed is dt in seconds, *wake the wake interval to lower.
  HRESULT PureFrameMove(float* elapsed, float* wake) override;
  HRESULT UpdatePure(float elapsed, float* wake);
  bool IsInRenderList() const { return m_listItemId != 0; }
  boost::shared_ptr<C3DAvatar> GetSharedPtr() { return shared_from_this(); }
  // Track 1 or 2 ran through; the chain step. Answers false.
  bool OnTrackLoop(std::uint16_t track, const CString& animationName) override;
  bool OnAnimationEnd(std::uint16_t track);

  // ---- entity ----
  void DoReset();
  void ResetAnimationNames();
  void SetMode(int mode);
  bool SetAnimation(const CString& name, bool playNow, float blend, int slot);
  int SetAttitude(const CString& name);
  void MoveTo(const CVector3& position, const CVector3& lookAt, bool present, bool awayChangeHeld, bool notAway);
  CVector3 GetPosition() const { return m_position; }
  CVector3 GetLookAt() const { return m_lookAt; }
  void SetForceRun(bool force);
  void SetRepeatInterval(float seconds);
  void SetRotationMode(int mode) { m_rotationMode = mode; }
  int GetRotationMode() const { return m_rotationMode; }
  float GetNearRadius() const { return m_nearRadius; }
  bool DoFadeIn(float seconds);
  bool DoFadeOut(float seconds, bool fully);
  void SetAnimationActive(bool shown, bool fully);
  void SetAlpha(int alpha);
  void SetHidden(bool hidden);
  void SetDepthFlag(bool depth);
  bool SetScale(float scale);
  bool SetScaleFactor(float factor) { return SetScale(factor * kBuiltScale); }
  void SetStatic(bool isStatic) { m_static = isStatic; }
  void SetAnimatedItems(bool animated) { m_animatedItems = animated; }
  void StopMeshAnimation();
  void ResetMeshPose();
  void SetDefinitionId(int id) { m_definitionId = id; }
  int GetDefinitionId() const { return m_definitionId; }
  void SetRequestedText(const CString& text) { m_requestedText = text; }
  bool HasRequestedText(const CString& text) const;
  void ReleaseItemResources();
  bool IsMovingAnimation() const;
  void SetUserId(int userId) { m_userId = userId; }
  int GetUserId() const { return m_userId; }

  // ---- dressing (avatar_dressing.cpp) ----
  void DressDefaults(const AVD::CLimitManager& limits);
  void ApplyLimits(const AVD::CLimitManager& limits);
  void ApplyAppearance(bool updateInterface, IFD::CInterfaceMgr* interfaceMgr, const AVD::CLimitManager& limits);
  bool ResolveColours(const boost::shared_ptr<CAvatarItemData>& part, const boost::shared_ptr<AVD::CTexture>& texture);
  void BuildItemMeshes();
  void ComposeSkin();
  void SetSkinTexture(const boost::shared_ptr<C3DMaterial>& material);
  void ReleaseSkinMaterial();
  bool CreateBaseModel(IDirect3DDevice8* device, std::uint32_t layerKey, const boost::shared_ptr<RAW3D::CModel3D>& model,
                       const boost::shared_ptr<C3DMaterial>& skin);
  void RandomAppearance(CString& out);
  int GetTexturePaletteId(int part, int textureId) const;
  int GetTextureDefaultColor(int part, int textureId) const;
  void SetModelPosition(const CVector3& position);
  void SetModelRotation(const CVector3& degrees);
  void SetModelScale(const CVector3& scale);
  void UpdateStyleCounter(const boost::shared_ptr<AVD::CAVItem>& item, const boost::shared_ptr<CAvatarItemData>& part,
                          const AVD::CLimitManager& limits);
  bool RemoveColorControls(std::uint32_t areaId, int part);
  void RebuildColorControls(const boost::shared_ptr<AVD::CAVItem>& item, const boost::shared_ptr<CAvatarItemData>& part,
                            int textureId, IFD::CInterfaceMgr* interfaceMgr);

  // ---- state ----
  const boost::shared_ptr<CAvatarChoiceData>& GetChoiceData() const { return m_choice; }
  const boost::shared_ptr<C3DMesh>& GetBaseMesh() const { return m_baseMesh; }
  const boost::shared_ptr<C3DMaterial>& GetSkinMaterial() const { return m_skinMaterial; }
  boost::shared_ptr<C3DMaterial>& SkinMaterialSlot() { return m_skinMaterial; }
  const boost::shared_ptr<C3DMaterial>& GetCompositeMaterial() const { return m_compositeMaterial; }
  void SetCompositeMaterial(const boost::shared_ptr<C3DMaterial>& material) { m_compositeMaterial = material; }
  const CString& GetAppearanceText() const { return m_appearanceText; }
  const CString& GetAttitude() const { return m_attitude; }
  const CString& GetAnimationName(int slot) const { return m_animationNames[static_cast<std::size_t>(slot)]; }
  int GetCurrentSlot() const { return m_animation; }
  int GetMode() const { return m_mode; }
  std::uint32_t GetLayerKey() const { return m_layerKey; }
  std::uint32_t GetListItemId() const { return m_listItemId; }
  std::uint32_t GetPureItemId() const { return m_pureItemId; }
  float GetScale() const { return m_scale; }
  bool IsFadingIn() const { return m_fadingIn; }
  bool IsFadingOut() const { return m_fadingOut; }
  bool IsStatic() const { return m_static; }
  bool HasAnimatedItems() const { return m_animatedItems; }
  int GetGhostAlpha() const { return m_ghostAlpha; }
  float GetRepeatInterval() const { return m_repeatInterval; }
  // The alpha the base mesh draws with now.
  int GetDrawAlpha() const;

private:
  void PlaySlot(int slot);
  // The mesh plays `name`, falling back to slot 0's name when it has no such animation.
  void PlayNameOrStand(int slot);
  void FadeInAndStand();
  void AwayPose(int slot);
  void PositionStep(const CVector3& position, LONGLONG ms);
  void HeadingStep(const CVector3& lookAt);
  void FadeStep(float dt);
  void TurningStep(float dt);
  // Binds an item mesh to the base mesh as the dressing asks.
  void AttachItemMesh(const boost::shared_ptr<CAvatarItemData>& part);
  // Binds the base model again with `material` as its skin and starts it standing.
  void BindBaseMesh(IDirect3DDevice8* device, const boost::shared_ptr<C3DMaterial>& material);
  void RemoveFromScene();

  boost::shared_ptr<CAvatarChoiceData> m_choice;
  boost::shared_ptr<C3DMaterial> m_skinMaterial;
  boost::shared_ptr<C3DMaterial> m_compositeMaterial;
  std::uint32_t m_listItemId = 0;
  std::uint32_t m_pureItemId = 0;
  std::uint32_t m_layerKey = 0;
  std::uint32_t m_runCount = 0;
  std::uint32_t m_walkCount = 0;
  std::uint32_t m_stillCount = 0;
  int m_runDelay = 6;
  int m_walkDelay = 30;
  int m_definitionId = 0;
  boost::shared_ptr<C3DMesh> m_baseMesh;
  boost::shared_ptr<RAW3D::CModel3D> m_baseModel;
  float m_scale = 0.0095f;
  float m_runSpeed = 1.45f;
  CVector3 m_position;
  CVector3 m_lookAt;
  int m_animation = 0;
  int m_mode = kModeAutomatic;
  bool m_fadingIn = false;
  bool m_fadingOut = false;
  bool m_firstPlacement = true;
  bool m_present = false;
  bool m_awayChangeHeld = false;
  bool m_notAway = false;
  bool m_ownTurning = true;
  bool m_forceRun = false;
  bool m_static = false;
  bool m_animatedItems = true;
  float m_fadeDuration = 0.0f;
  float m_fadeElapsed = 0.0f;
  float m_nearRadius = 0.2f;
  float m_repeatInterval = 0.5f;
  float m_sinceReport = 0.0f;
  int m_ghostAlpha = 55;
  int m_userId = 0;
  CHiResTimer m_timer;
  CString m_appearanceText;
  CString m_requestedText;
  CString m_attitude;
  std::array<CString, kSlotCount> m_animationNames;
  std::array<bool, kSlotCount> m_chainFlags{};
  std::array<int, kSlotCount> m_chainTargets{};
  int m_rotationMode = 0;
};
