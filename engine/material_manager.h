// C3DMaterialManager: one client's table of materials; C3DMaterialManagerMap: the world's registry
// of them by client id. A material is addressed by the pair (manager id, material id): 5 holds
// generated quad textures, avatars, the screen overlay, the in-scene interface's textures and the
// safe-font text textures; 3 the in-scene interface's images; a city adds 0 to 5.
//
// Materials live in the managed pool and need no per-frame work, so the frame and render passes
// do nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "engine/dx_manager.h"
#include "engine/material.h"

class C3DMaterialManager : public CTDxManager<C3DMaterial> {
public:
  C3DMaterialManager() { Clear(); }
  // Also removes the DDS file of the moment of the texture files and forgets its name: the name
  // is shared by every material manager.
  virtual ~C3DMaterialManager();
  C3DMaterialManager(const C3DMaterialManager&) = delete;
  C3DMaterialManager& operator=(const C3DMaterialManager&) = delete;

  HRESULT FrameMoveAll(IDirect3DDevice8* /*device*/, float /*elapsedSeconds*/) override { return S_OK; }
  HRESULT RenderAll(IDirect3DDevice8* /*device*/) override { return S_OK; }
  // Every material is invalidated; one that fails does not fail the pass.
  HRESULT InvalidateAll(IDirect3DDevice8* device) override;

  void Reset(IDirect3DDevice8* /*device*/) { Clear(); }
};

class C3DMaterialManagerMap {
public:
  C3DMaterialManagerMap() = default;
  ~C3DMaterialManagerMap() { RemoveAll(); }
  C3DMaterialManagerMap(const C3DMaterialManagerMap&) = delete;
  C3DMaterialManagerMap& operator=(const C3DMaterialManagerMap&) = delete;

  // Creates the manager only when the id has none; an existing one keeps its materials.
  void AddManager(std::uint32_t id);
  // Null when there is none; the registry keeps ownership.
  C3DMaterialManager* GetManager(std::uint32_t id) const;
  // False when there is no manager under `managerId`.
  bool RemoveMaterial(std::uint32_t managerId, std::uint32_t materialId, DWORD extra);
  // Empties every manager and keeps them.
  void ClearManagers();
  void RemoveAll();

  // Each runs over every manager in ascending id order; E_FAIL when any failed.
  HRESULT InitAll();
  HRESULT FrameMoveAll(IDirect3DDevice8* device, float elapsedSeconds);
  HRESULT RestoreAll(IDirect3DDevice8* device);
  HRESULT InvalidateAll(IDirect3DDevice8* device);
  HRESULT DeleteAll(IDirect3DDevice8* device);

  std::size_t GetManagerCount() const { return m_managers.size(); }

private:
  template <class Op>
  HRESULT Pass(Op op);

  std::map<std::uint32_t, std::unique_ptr<C3DMaterialManager>> m_managers;
};

// The client id of the manager that holds the screen overlay and the safe-font text textures.
inline constexpr std::uint32_t kScreenMaterialManagerId = 5;

// The world's registry, set by the world while it lives; unset, every manager counts as absent.
void SetMaterialManagerMap(C3DMaterialManagerMap* map);
C3DMaterialManagerMap* GetMaterialManagerMap();
// Manager 5 of that registry, or null.
C3DMaterialManager* GetScreenMaterialManager();
