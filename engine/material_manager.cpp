/*
 * Keeps material managers by id in a map that owns them, and reaches that map through one global
 * pointer set from outside. Lookups go through GetManager, which answers null for an unknown id,
 * and the device passes share Pass, which calls one operation on each manager. Destroying a
 * manager also deletes the current temporary DDS file.
 */
#include "engine/material_manager.h"

#include "core/file_helpers.h"

namespace {
C3DMaterialManagerMap* g_materialManagers = nullptr;
}  // namespace

void SetMaterialManagerMap(C3DMaterialManagerMap* map) { g_materialManagers = map; }
C3DMaterialManagerMap* GetMaterialManagerMap() { return g_materialManagers; }

C3DMaterialManager* GetScreenMaterialManager() {
  return g_materialManagers == nullptr ? nullptr : g_materialManagers->GetManager(kScreenMaterialManagerId);
}

C3DMaterialManager::~C3DMaterialManager() {
  const CString current = GetCurrentTempDdsName();
  if (!current.IsEmpty()) (void)DeleteFileIfWritable(current);
  SetCurrentTempDdsName(CString());
}

HRESULT C3DMaterialManager::InvalidateAll(IDirect3DDevice8* device) {
  (void)CTDxManager<C3DMaterial>::InvalidateAll(device);
  return S_OK;
}

void C3DMaterialManagerMap::AddManager(std::uint32_t id) {
  // Checked before building: a manager made for a taken id would be destroyed at once, and its
  // destructor deletes the shared DDS file.
  if (m_managers.count(id) != 0) return;
  m_managers.emplace(id, std::make_unique<C3DMaterialManager>());
}

C3DMaterialManager* C3DMaterialManagerMap::GetManager(std::uint32_t id) const {
  const auto found = m_managers.find(id);
  return found == m_managers.end() ? nullptr : found->second.get();
}

bool C3DMaterialManagerMap::RemoveMaterial(std::uint32_t managerId, std::uint32_t materialId, DWORD extra) {
  C3DMaterialManager* manager = GetManager(managerId);
  return manager != nullptr && manager->Remove(materialId, extra);
}

void C3DMaterialManagerMap::ClearManagers() {
  for (auto& entry : m_managers) entry.second->Clear();
}

void C3DMaterialManagerMap::RemoveAll() {
  // One at a time, so a material's destructor that reaches the registry sees a consistent map.
  while (!m_managers.empty()) {
    // The local owner outlives the erase, so while the manager is being destroyed GetManager
    // already answers null for its id.
    std::unique_ptr<C3DMaterialManager> manager = std::move(m_managers.begin()->second);
    m_managers.erase(m_managers.begin());
  }
}

template <class Op>
HRESULT C3DMaterialManagerMap::Pass(Op op) {
  // A failure is noted without stopping the loop, and any result but S_OK counts: S_OK, S_FALSE,
  // S_OK gives E_FAIL with all three managers run.
  bool failed = false;
  for (auto& entry : m_managers) {
    if (op(*entry.second) != S_OK) failed = true;
  }
  return failed ? E_FAIL : S_OK;
}

HRESULT C3DMaterialManagerMap::InitAll() {
  return Pass([](C3DMaterialManager& m) { return m.InitAll(); });
}
HRESULT C3DMaterialManagerMap::FrameMoveAll(IDirect3DDevice8* device, float elapsedSeconds) {
  return Pass([&](C3DMaterialManager& m) { return m.FrameMoveAll(device, elapsedSeconds); });
}
HRESULT C3DMaterialManagerMap::RestoreAll(IDirect3DDevice8* device) {
  return Pass([&](C3DMaterialManager& m) { return m.RestoreAll(device); });
}
HRESULT C3DMaterialManagerMap::InvalidateAll(IDirect3DDevice8* device) {
  return Pass([&](C3DMaterialManager& m) { return m.InvalidateAll(device); });
}
HRESULT C3DMaterialManagerMap::DeleteAll(IDirect3DDevice8* device) {
  return Pass([&](C3DMaterialManager& m) { return m.DeleteAll(device); });
}
