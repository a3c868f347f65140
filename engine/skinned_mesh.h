// C3DMesh: the skinned, animated mesh of avatars. It draws the merged mesh of a RAW3D model, keeps
// one skeleton of C3DBone records per animation track, and blends the two tracks' key-frame
// animations into the skin in fixed steps of 1/30 s (120 ticks of 3600 a second). A mesh attached
// to a body can share the body's animation instead of running its own.
//
// Track times and key cursors are 32-bit: a set may be longer than 65,535 ticks and hold more
// keys than that. A set of length 0 keeps its time at 0.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "core/hires_timer.h"
#include "engine/anim_controller.h"
#include "engine/dx_manager.h"
#include "engine/entity.h"
#include "engine/raw3d_model.h"
#include "platform/text/cstring.h"

class C3DMaterial;

class C3DBone {
public:
  C3DBone();

  RAW3D::CFrame* frame = nullptr;          // owned by the model
  RAW3D::CAnimation* keys = nullptr;       // the track animation's keys for this frame, or none
  std::uint32_t scaleCursor = 0;
  std::uint32_t rotationCursor = 0;
  std::uint32_t positionCursor = 0;
  std::uint32_t matrixCursor = 0;
  D3DXMATRIX local;
  D3DXMATRIX combined;
  D3DXMATRIX skin;
  CString name;
  std::vector<boost::shared_ptr<C3DBone>> children;
  boost::shared_ptr<C3DBone> linked;  // the source mesh's bone whose pose this one takes
};

// The owner's timing record; its meaning is the avatar's.
struct C3DMeshTimerRecord {
  std::uint32_t values[3] = {0, 0, 0};
  CHiResTimer timer;
  CString texts[3];
};

class C3DMesh : public C3DEntity,
                public C3DVisibleEntity,
                public CTDxEntry<C3DMesh>,
                public boost::enable_shared_from_this<C3DMesh> {
public:
  // Bits of the flag word; the others are the owner's.
  static constexpr std::uint32_t kFlagDepth = 0x1;
  static constexpr std::uint32_t kFlagWireframe = 0x4;
  static constexpr std::uint32_t kFlagHidden = 0x40;

  // Blend states.
  static constexpr int kTrack1Only = 0;
  static constexpr int kTrack2Only = 1;
  static constexpr int kFadeToTrack1 = 2;
  static constexpr int kFadeToTrack2 = 3;

  static constexpr std::uint16_t kTicksPerSecond = 3600;
  static constexpr std::uint16_t kStepsPerSecond = 30;
  static constexpr DWORD kVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  static constexpr UINT kVertexSize = 36;

  C3DMesh();
  ~C3DMesh() override;
  C3DMesh(const C3DMesh&) = delete;
  C3DMesh& operator=(const C3DMesh&) = delete;

  // ---- entity and entry slots ----
  HRESULT FrameMove(IDirect3DDevice8* device, float elapsed) override;
  HRESULT Render(IDirect3DDevice8* device) override;
  HRESULT OneTimeInit() override { return S_OK; }
  HRESULT Restore(IDirect3DDevice8* /*device*/) override { return S_OK; }
  HRESULT Invalidate(IDirect3DDevice8* /*device*/) override { return S_OK; }
  HRESULT Delete(IDirect3DDevice8* /*device*/) override { return S_OK; }
  void SetId(std::uint32_t id) override { m_id = id; }
  float GetSortDistance() override;

  // ---- animation control ----
  void EnableAnimation() { m_animating = true; }
  void DisableAnimation(bool keep);
  void SetTrackWeight(float weight, int track);
  void UpdateBlend(float elapsed);
  void StartBlend(int state, float duration);
  void SetOpacity(float opacity) { m_opacity = opacity; }
  void SetMinAlpha(std::uint32_t alpha) { m_minAlpha = alpha; }
  void SetMaxAlpha(std::uint32_t alpha) { m_maxAlpha = alpha; }
  void SetFlags(std::uint32_t bits) { m_meshFlags |= bits; }
  void ClearFlags(std::uint32_t bits) { m_meshFlags &= ~bits; }
  void SetUseSourceMaterials(BYTE use) { m_usesSourceMaterials = use != 0; }

  // Takes the model and builds the mesh buffers, the bone trees and the material list. The
  // device loads the textures (null: every material stays without texture); `texturePath` and
  // `textureFolder` may be null. Load failures are appended to `errorText` when it is given.
  void SetModel(IDirect3DDevice8* device, const boost::shared_ptr<RAW3D::CModel3D>& model,
                const boost::shared_ptr<C3DMaterial>& sharedMaterial, const CString* texturePath,
                const CString* textureFolder, BYTE oneMaterial, CString* errorText);
  // Track 1 or 2; false without a model or when the model has no animation of that name.
  bool SetAnimationTrack(const CString& name, int track);
  bool PlayAnimation(const CString& name, float blendDuration, CAnimController* listener);
  void SetAnimationSource(const boost::shared_ptr<C3DMesh>& source, bool link, BYTE usesSourceMaterials);
  void ReleaseAnimationSource();
  void PruneBones();
  bool HasAnimation(const CString& name) const;
  // Back to the bind pose: the working vertices take the model's own positions and normals.
  void CopySourceVertices();

  // ---- reading ----
  bool IsDrawable() const;
  bool IsAnimating() const { return m_animating; }
  float GetTimeToNextStep() const { return m_timeToNextStep; }
  std::uint32_t GetTrackTime(int track) const { return m_times[Index(track)]; }
  void SetTrackTime(int track, std::uint32_t ticks) { m_times[Index(track)] = ticks; }
  float GetAccumulatedTime(int track) const { return m_accumulated[Index(track)]; }
  float GetTrackWeight(int track) const { return m_weights[Index(track)]; }
  const RAW3D::CAnimationSet* GetTrackAnimation(int track) const { return m_animations[Index(track)]; }
  const CString& GetAnimationName(int track) const { return m_animationNames[Index(track)]; }
  int GetBlendState() const { return m_blendState; }
  float GetBlendDuration() const { return m_blendDuration; }
  CAnimController* GetListener() const { return m_listener; }
  std::uint32_t GetFlags() const { return m_meshFlags; }
  const D3DXVECTOR3& GetBoundsMin() const { return m_boundsMin; }
  const D3DXVECTOR3& GetBoundsMax() const { return m_boundsMax; }
  const D3DXVECTOR3& GetBoundsCentre() const { return m_boundsCentre; }
  const std::vector<D3DXVECTOR3>& GetWorkingPositions() const { return m_positions; }
  const std::vector<D3DXVECTOR3>& GetWorkingNormals() const { return m_normals; }
  const boost::shared_ptr<RAW3D::CMesh>& GetMeshBuffers() const { return m_meshBuffers; }
  const boost::shared_ptr<C3DBone>& GetBoneTree(int track) const { return m_trees[Index(track)]; }
  const std::vector<boost::shared_ptr<C3DMaterial>>& GetMaterials() const { return m_materials; }
  bool SharesAnimation() const { return m_sharesAnimation; }
  C3DMeshTimerRecord& GetTimerRecord() { return m_timerRecord; }

  // The colour every vertex is drawn with: white, alpha from the opacity within the limits.
  D3DCOLOR GetVertexColor() const;

private:
  static int Index(int track) { return track == 1 ? 0 : 1; }
  void BuildBoneTrees();
  void BuildMaterials(IDirect3DDevice8* device, const boost::shared_ptr<C3DMaterial>& sharedMaterial,
                      const CString* texturePath, const CString* textureFolder, BYTE oneMaterial, CString* errorText);
  // Moves one track's time on by the whole steps in its accumulated time; true when it stepped.
  bool StepTrack(int index, float elapsed);
  void ClearWorking();
  // The skin as a table by vertex: each vertex's bone slots (bones in tree order) and weights.
  // Skinning then blends each vertex's bone matrices once and writes every vertex once.
  void BuildSkinTable();
  // m_slotMatrices holds one matrix per bone slot, already scaled by the track weights.
  void SkinByTable(bool bounds);
  // A track's weight scales the skin only below 1.
  static float TrackScale(float weight) { return weight < 1.0f ? weight : 1.0f; }
  static bool SameShape(const C3DBone& a, const C3DBone& b);
  void SkinFromSource();
  void ComputeBounds();
  HRESULT DrawFaces(IDirect3DDevice8* device, const RAW3D::CMaterialGroup& group, D3DCOLOR color);

  D3DXVECTOR3 m_boundsMin;
  D3DXVECTOR3 m_boundsMax;
  D3DXVECTOR3 m_boundsCentre;
  float m_timeToNextStep = 1.0f;
  bool m_animating = false;
  C3DMeshTimerRecord m_timerRecord;
  std::uint32_t m_minAlpha = 0;
  std::uint32_t m_maxAlpha = 255;
  CString m_animationNames[2];
  bool m_sharesAnimation = false;
  bool m_usesSourceMaterials = false;
  boost::shared_ptr<C3DMesh> m_source;
  boost::shared_ptr<C3DBone> m_trees[2];
  float m_weights[2] = {0.0f, 0.0f};
  RAW3D::CAnimationSet* m_animations[2] = {nullptr, nullptr};
  float m_blendDuration = 0.0f;
  float m_blendElapsed = 0.0f;
  int m_blendState = kTrack1Only;
  boost::shared_ptr<RAW3D::CMesh> m_meshBuffers;
  std::vector<D3DXVECTOR3> m_positions;
  std::vector<D3DXVECTOR3> m_normals;
  boost::shared_ptr<RAW3D::CModel3D> m_model;
  std::vector<boost::shared_ptr<C3DMaterial>> m_materials;  // paired with the material groups
  std::uint32_t m_times[2] = {0, 0};
  std::uint32_t m_ticksPerStep[2] = {kTicksPerSecond / kStepsPerSecond, kTicksPerSecond / kStepsPerSecond};
  float m_stepInterval = 1.0f / kStepsPerSecond;
  float m_accumulated[2] = {0.0f, 0.0f};
  float m_opacity = 1.0f;
  CAnimController* m_listener = nullptr;  // not owned
  std::uint32_t m_meshFlags = 0;
  std::uint32_t m_id = 0;

  bool m_skinTableReady = false;
  bool m_treesMatch = false;  // both trees have the same shape, slot for slot
  std::vector<C3DBone*> m_slots[2];
  std::vector<std::uint32_t> m_skinBegin;  // per vertex, into the two arrays below; one more at the end
  std::vector<std::uint32_t> m_skinSlot;
  std::vector<float> m_skinWeight;
  std::vector<D3DXMATRIX> m_slotMatrices;
};
