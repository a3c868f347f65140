/*
 * Ties the scene's parts into one lifecycle: construction, one-time set-up, device restore and
 * loss, per-frame movement, drawing and teardown. OneTimeInit publishes the camera, line manager
 * and material registry through process-wide pointers, and the destructor withdraws them. Device
 * changes run through every resource table in a fixed order and stop at the first failure, leaving
 * the later tables untouched. In a frame, FrameMove advances the state, and RenderFrame clears the
 * target and calls Render between the scene calls. Objects and records are owned by id-keyed maps,
 * which are emptied before the octree is destroyed.
 */
#include "city/world.h"

#include "city/page_texture.h"
#include "engine/bounding.h"
#include "engine/frustum.h"

C3DWorld::C3DWorld() {
  // The world is made on first use, possibly after start-up chose the temporary texture folder:
  // its first reset must not undo that choice.
  const CString folder = GetTextureTempFolder();
  Reset(false);
  if (!folder.IsEmpty()) SetTextureTempFolder(folder.GetString());
}

C3DWorld::~C3DWorld() {
  // Passing true leaves the material managers alone here, because the registry member removes them
  // in its own destructor.
  Reset(true);
  // The players go first, before the tables their textures live in.
  m_videoPlayer.reset();
  m_audioPlayer.reset();
  // Each process-wide pointer is cleared only while it still points into this world. Left set, it
  // would dangle once the members are gone; cleared without the test, it would wipe out a pointer
  // that someone else has installed since.
  if (GetMaterialManagerMap() == &m_materialManagers) SetMaterialManagerMap(nullptr);
  if (GetCurrentFrustum() == &m_camera.m_frustum) SetCurrentFrustum(nullptr);
  if (GetBoundingLineManager() == &m_lines) SetBoundingLineManager(nullptr);
  if (C3DProMesh::GetEyePosition() == &m_camera.m_eye) C3DProMesh::SetEyePosition(nullptr);
}

HRESULT C3DWorld::OneTimeInit() {
  SetCurrentFrustum(&m_camera.m_frustum);
  SetBoundingLineManager(&m_lines);
  SetMaterialManagerMap(&m_materialManagers);
  // Progressive meshes choose their vertex count by their distance from this camera.
  C3DProMesh::SetEyePosition(&m_camera.m_eye);
  // The queue is initialised by itself because TablePass does not cover it; if it fails, no table
  // is initialised.
  if (FAILED(m_queue.InitAll())) return E_FAIL;
  return TablePass([](auto& table) { return table.InitAll(); });
}

// `op` is a generic lambda, instantiated once for each table type, so the tables need only share
// method names and no base class. The line manager, render queue and interface lines are not part
// of the pass, so callers that need them handle them separately. GetInstance makes a process-wide
// table that does not exist yet, which is why the clearing methods test HasInstance instead of
// using this pass.
template <class Op>
HRESULT C3DWorld::TablePass(Op op) {
  if (FAILED(op(*C3DBoundingBoxManager::GetInstance()))) return E_FAIL;
  if (FAILED(op(*C3DBoundingSphereManager::GetInstance()))) return E_FAIL;
  if (FAILED(op(*C3DLightManager::GetInstance()))) return E_FAIL;
  if (FAILED(op(m_optMeshes))) return E_FAIL;
  if (FAILED(op(m_proMeshes))) return E_FAIL;
  if (FAILED(op(m_vertexShaders))) return E_FAIL;
  if (FAILED(op(m_fonts))) return E_FAIL;
  if (FAILED(op(m_sprites))) return E_FAIL;
  if (FAILED(op(m_boundingRenderObjects))) return E_FAIL;
  if (FAILED(op(m_materialManagers))) return E_FAIL;
  return S_OK;
}

HRESULT C3DWorld::Restore(IDirect3DDevice8* device) {
  if (FAILED(m_lines.Restore(device))) return E_FAIL;
  return TablePass([&](auto& table) { return table.RestoreAll(device); });
}

HRESULT C3DWorld::Invalidate(IDirect3DDevice8* device) {
  if (FAILED(m_lines.Invalidate())) return E_FAIL;
  return TablePass([&](auto& table) { return table.InvalidateAll(device); });
}

HRESULT C3DWorld::Delete(IDirect3DDevice8* device) {
  return TablePass([&](auto& table) { return table.DeleteAll(device); });
}

void C3DWorld::ClearTables(bool materials) {
  // An absent process-wide table is empty already; the destructor must not make one at exit.
  if (C3DBoundingBoxManager::HasInstance()) C3DBoundingBoxManager::GetInstance()->Clear();
  if (C3DBoundingSphereManager::HasInstance()) C3DBoundingSphereManager::GetInstance()->Clear();
  if (C3DLightManager::HasInstance()) C3DLightManager::GetInstance()->ClearLocked();
  m_optMeshes.Clear();
  m_proMeshes.Clear();
  m_fonts.Clear();
  m_sprites.Clear();
  m_boundingRenderObjects.Clear();
  // Empties the managers but keeps them registered, so their ids can still be looked up after a
  // reset.
  if (materials) m_materialManagers.ClearManagers();
}

void C3DWorld::ReleaseCityTables() {
  if (C3DBoundingBoxManager::HasInstance()) C3DBoundingBoxManager::GetInstance()->Clear();
  if (C3DBoundingSphereManager::HasInstance()) C3DBoundingSphereManager::GetInstance()->Clear();
  if (C3DLightManager::HasInstance()) C3DLightManager::GetInstance()->ClearLocked();
  // An id without a registered manager is skipped, so a city can be left even when not all five
  // exist.
  for (std::uint32_t id : {0u, 2u, 3u, 4u, 1u})
    if (C3DMaterialManager* manager = m_materialManagers.GetManager(id)) manager->Clear();
  m_vertexShaders.Clear();
  m_lines.Reset(false);
  m_optMeshes.Clear();
  m_proMeshes.Clear();
  m_interfaceLines.Clear();
  m_boundingRenderObjects.Clear();
  ClearObjectMap();
  ClearRecordMap();
  m_octree.Destroy();
}

// Runs from the constructor, from the destructor and on demand, so it has to work both on a world
// just made and on one in use. The flag reaches the line manager as it is, but is inverted for
// ClearTables, where true means that the materials are emptied too.
void C3DWorld::Reset(bool destroying) {
  D3DXMatrixIdentity(&GetViewGlobals().world);
  D3DXMatrixIdentity(&GetViewGlobals().worldViewProjection);
  ClearTextureTempNames();
  m_lines.Reset(destroying);
  ClearTables(!destroying);
  m_interfaceLines.Clear();
  ClearObjectMap();
  ClearRecordMap();
  m_octree.Destroy();
}

HRESULT C3DWorld::FrameMove(IDirect3DDevice8* device, float elapsed) {
  // The camera moves first, since the culling frustum and the eye position published in
  // OneTimeInit point into it; whatever reads them later in the frame then sees this frame's
  // values.
  if (FAILED(m_camera.FrameMove(device, elapsed))) return E_FAIL;
  m_lines.FrameMove();
  if (FAILED(C3DLightManager::GetInstance()->FrameMoveAll(device, elapsed))) return E_FAIL;
  if (FAILED(m_queue.FrameMove(device, elapsed))) return E_FAIL;
  if (FAILED(m_sprites.FrameMoveAll(device, elapsed))) return E_FAIL;
  if (FAILED(m_fonts.FrameMoveAll(device, elapsed))) return E_FAIL;
  if (FAILED(m_boundingRenderObjects.FrameMoveAll(device, elapsed))) return E_FAIL;
  if (FAILED(m_materialManagers.FrameMoveAll(device, elapsed))) return E_FAIL;
  if (FAILED(m_interfaceLines.FrameMoveAll(device, elapsed))) return E_FAIL;
  if (FAILED(m_proMeshes.FrameMoveAll(device, elapsed))) return E_FAIL;
  if (FAILED(m_videoPlayer->FrameMove(device, elapsed))) return E_FAIL;
  return S_OK;
}

HRESULT C3DWorld::RestoreDeviceObjects(HWND notifyWindow, IDirect3DDevice8* device) {
  m_device = device;
  PageTextureOptions().device = device;
  // This call refuses a null device, so nothing below runs without one. It also restores the line
  // manager, which is why the lines have no call of their own in the list.
  if (FAILED(RestoreRenderStates(device))) return E_FAIL;
  if (FAILED(m_camera.Update(device)) || FAILED(m_camera.SetProjection(device))) return E_FAIL;
  if (FAILED(m_materialManagers.RestoreAll(device))) return E_FAIL;
  if (FAILED(m_queue.RestoreAll(device))) return E_FAIL;
  if (FAILED(m_sprites.RestoreAll(device))) return E_FAIL;
  if (FAILED(m_fonts.RestoreAll(device))) return E_FAIL;
  if (FAILED(m_interfaceLines.RestoreAll(device))) return E_FAIL;
  if (FAILED(C3DBoundingBoxManager::GetInstance()->RestoreAll(device))) return E_FAIL;
  if (FAILED(C3DBoundingSphereManager::GetInstance()->RestoreAll(device))) return E_FAIL;
  if (FAILED(m_boundingRenderObjects.RestoreAll(device))) return E_FAIL;
  if (FAILED(m_optMeshes.RestoreAll(device))) return E_FAIL;
  if (FAILED(m_proMeshes.RestoreAll(device))) return E_FAIL;
  if (FAILED(m_vertexShaders.RestoreAll(device))) return E_FAIL;
  if (FAILED(C3DLightManager::GetInstance()->RestoreAll(device))) return E_FAIL;
  // A missing media stack is recorded by the players and never fails the restore.
  m_audioPlayer->BuildEmptyGraph();
  m_videoPlayer->BuildGraph(notifyWindow);
  return S_OK;
}

HRESULT C3DWorld::InvalidateDeviceObjects(IDirect3DDevice8* device) {
  if (FAILED(m_lines.Invalidate())) return E_FAIL;
  // The cached states describe the device as it was before the loss; if kept, they could make the
  // queue skip a state that the restored device needs to be given again.
  m_queue.ResetStateCaches();
  if (FAILED(m_queue.InvalidateAll(device, nullptr))) return E_FAIL;
  if (FAILED(m_sprites.InvalidateAll(device))) return E_FAIL;
  if (FAILED(m_fonts.InvalidateAll(device))) return E_FAIL;
  if (FAILED(m_interfaceLines.InvalidateAll(device))) return E_FAIL;
  if (FAILED(C3DBoundingBoxManager::GetInstance()->InvalidateAll(device))) return E_FAIL;
  if (FAILED(C3DBoundingSphereManager::GetInstance()->InvalidateAll(device))) return E_FAIL;
  if (FAILED(m_boundingRenderObjects.InvalidateAll(device))) return E_FAIL;
  if (FAILED(m_optMeshes.InvalidateAll(device))) return E_FAIL;
  if (FAILED(m_proMeshes.InvalidateAll(device))) return E_FAIL;
  if (FAILED(m_vertexShaders.InvalidateAll(device))) return E_FAIL;
  if (FAILED(C3DLightManager::GetInstance()->InvalidateAll(device))) return E_FAIL;
  // The material managers come last among the tables here and first when restoring, so the other
  // tables are handled while the materials are still in place.
  if (FAILED(m_materialManagers.InvalidateAll(device))) return E_FAIL;
  m_audioPlayer->ReleaseGraph();
  m_videoPlayer->ReleaseGraph();
  return S_OK;
}

HRESULT C3DWorld::DeleteDeviceObjects(IDirect3DDevice8* device) {
  // The workers build no more page textures on a device that is going away.
  IDirect3DDevice8* building = device;
  // The exchange succeeds only while the stored device is the one being deleted. A different
  // device set in the meantime stays in place, as the comparison and the write are one atomic
  // step.
  PageTextureOptions().device.compare_exchange_strong(building, nullptr);
  if (FAILED(m_queue.DeleteLayers(device, nullptr))) return E_FAIL;
  if (FAILED(m_sprites.DeleteAll(device))) return E_FAIL;
  if (FAILED(m_fonts.DeleteAll(device))) return E_FAIL;
  if (FAILED(m_materialManagers.DeleteAll(device))) return E_FAIL;
  if (FAILED(m_interfaceLines.DeleteAll(device))) return E_FAIL;
  if (FAILED(C3DBoundingBoxManager::GetInstance()->DeleteAll(device))) return E_FAIL;
  if (FAILED(C3DBoundingSphereManager::GetInstance()->DeleteAll(device))) return E_FAIL;
  if (FAILED(m_boundingRenderObjects.DeleteAll(device))) return E_FAIL;
  if (FAILED(m_optMeshes.DeleteAll(device))) return E_FAIL;
  if (FAILED(m_proMeshes.DeleteAll(device))) return E_FAIL;
  if (FAILED(m_vertexShaders.DeleteAll(device))) return E_FAIL;
  if (FAILED(C3DLightManager::GetInstance()->DeleteAll(device))) return E_FAIL;
  m_audioPlayer->ReleaseGraph();
  m_videoPlayer->ReleaseGraph();
  return S_OK;
}

HRESULT C3DWorld::Render(IDirect3DDevice8* device) {
  if (device == nullptr) return E_FAIL;
  device->SetTransform(D3DTS_WORLD, &GetViewGlobals().world);
  // An unset step is skipped, since calling an empty std::function throws. The step runs before
  // the queue, so what it does to the device is in place when the scene is drawn.
  if (m_videoStep && FAILED(m_videoStep(device))) return E_FAIL;
  if (FAILED(m_queue.Render(device))) return E_FAIL;
  if (FAILED(m_interfaceLines.RenderAll(device))) return E_FAIL;
  if (FAILED(m_lines.Render(device))) return E_FAIL;
  // A Direct3D 8 device holds a reference to each bound buffer and texture; unbinding them lets
  // these resources be released between frames.
  device->SetStreamSource(0, nullptr, 0);
  device->SetStreamSource(1, nullptr, 0);
  device->SetTexture(1, nullptr);
  device->SetTexture(0, nullptr);
  return S_OK;
}

HRESULT C3DWorld::RenderFrame(IDirect3DDevice8* device) {
  if (device == nullptr) return E_FAIL;
  const HRESULT cleared = device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  if (FAILED(cleared)) return cleared;
  const HRESULT began = device->BeginScene();
  // A failed BeginScene becomes the result of the frame, and Render is skipped.
  HRESULT result = began;
  if (SUCCEEDED(began)) result = Render(device);
  device->EndScene();
  return result;
}

HRESULT C3DWorld::RestoreRenderStates(IDirect3DDevice8* device) {
  if (device == nullptr) return E_FAIL;
  // Stage 0 multiplies texture by vertex colour, for colour and alpha alike: a texel of 0.8 under
  // a diffuse value of 0.5 gives 0.4.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  // SetAmbientColour only stores the value; within this class it reaches the device here, so a
  // change shows after the next restore of the render states.
  device->SetRenderState(D3DRS_AMBIENT, m_ambient);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetTransform(D3DTS_WORLD, &identity);
  return m_lines.Restore(device);
}

bool C3DWorld::AddRecord(std::uint32_t id, const CString& text) {
  // A taken id keeps its old text; to replace a text, the record has to be removed first.
  if (m_records.count(id) != 0) return false;
  m_records.emplace(id, std::make_unique<C3DWorldTextRecord>(C3DWorldTextRecord{text}));
  return true;
}

bool C3DWorld::RemoveRecord(std::uint32_t id) { return m_records.erase(id) != 0; }

void C3DWorld::ClearRecordMap() {
  while (!m_records.empty()) m_records.erase(m_records.begin());
}

// The object is passed by value, so the world takes it over even when the id is taken: on false it
// is destroyed as the call ends, and the caller's pointer is empty either way.
bool C3DWorld::AddObject(std::uint32_t id, std::unique_ptr<C3DVisibleEntity> object) {
  if (m_objects.count(id) != 0) return false;
  m_objects.emplace(id, std::move(object));
  return true;
}

void C3DWorld::ClearObjectMap() {
  // In id order, one at a time, so a destructor that reaches the world sees a consistent map.
  while (!m_objects.empty()) {
    // Ownership leaves the map before the entry is erased, and the destructor runs at the end of
    // the pass, when the id is already gone. If that destructor calls this method again, the inner
    // call empties the rest and the outer loop simply ends.
    std::unique_ptr<C3DVisibleEntity> object = std::move(m_objects.begin()->second);
    m_objects.erase(m_objects.begin());
  }
}
