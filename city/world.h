// C3DWorld: the scene world. It owns the camera, the render queue, the world line manager, the
// 2D interface line table, the city octree, the per-kind resource tables of the scene (optimised
// and progressive meshes, effects, fonts, sprites, bounding outlines) and the registry of
// material managers, draws one frame of the scene around the render queue and runs the device
// passes over its tables and the process-wide bounding-volume and light tables.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "city/media_players.h"
#include "core/singleton.h"
#include "engine/camera.h"
#include "engine/entity.h"
#include "engine/interface_lines.h"
#include "engine/line_manager.h"
#include "engine/managers.h"
#include "engine/material_manager.h"
#include "engine/octree.h"
#include "engine/render_queue.h"
#include "platform/text/cstring.h"

// A scene record that owns a text.
struct C3DWorldTextRecord {
  CString text;
};

class C3DWorld : public CTVekSingleton<C3DWorld> {
public:
  // The per-frame step of the world's video player; its failure ends the frame's drawing.
  using VideoStep = std::function<HRESULT(IDirect3DDevice8* device)>;

  C3DWorld();
  ~C3DWorld() override;
  C3DWorld(const C3DWorld&) = delete;
  C3DWorld& operator=(const C3DWorld&) = delete;

  // Clears the target (not the depth buffer) and draws the scene in a begin/end bracket.
  virtual HRESULT RenderFrame(IDirect3DDevice8* device);
  HRESULT Render(IDirect3DDevice8* device);
  HRESULT RestoreRenderStates(IDirect3DDevice8* device);
  HRESULT FrameMove(IDirect3DDevice8* device, float elapsed);
  // Makes the camera's frustum the one culling tests use, the line manager the one bounding
  // outlines draw into and the material registry the one screen texts reach; then the tables'
  // one-time pass.
  HRESULT OneTimeInit();
  // The tables' device passes, one table after another; E_FAIL at the first that fails.
  HRESULT Restore(IDirect3DDevice8* device);
  HRESULT Invalidate(IDirect3DDevice8* device);
  HRESULT Delete(IDirect3DDevice8* device);
  // The application's device hooks: the tables' passes and the media graphs. Restoring keeps the
  // device and builds the graphs again with `notifyWindow` receiving the video graph's notices;
  // invalidating and deleting release both graphs, so playback must be started again.
  HRESULT RestoreDeviceObjects(HWND notifyWindow, IDirect3DDevice8* device);
  HRESULT InvalidateDeviceObjects(IDirect3DDevice8* device);
  HRESULT DeleteDeviceObjects(IDirect3DDevice8* device);
  // Empties every table but the effects, the bounding-volume and light tables, sets the global
  // world matrix to the identity and forgets the temporary texture names. The material managers
  // are emptied (they stay registered) unless the world is being destroyed, whose own teardown
  // removes them.
  void Reset(bool destroying);
  // Leaving a city: the light and bounding-volume tables, the material managers 0, 2, 3, 4 and 1
  // (in that order), the effects, the lines, the meshes, the interface lines, the bounding
  // outlines, the object and record tables and the octree. Fonts, sprites and manager 5 (the
  // screen's) stay.
  void ReleaseCityTables();

  IDirect3DDevice8* GetDevice() const { return m_device; }
  void SetDevice(IDirect3DDevice8* device) { m_device = device; }
  CVideoGraphPlayer& GetVideoPlayer() { return *m_videoPlayer; }
  CAudioGraphPlayer& GetAudioPlayer() { return *m_audioPlayer; }
  // Replaces a player (tests record the calls the world makes).
  void SetVideoPlayer(std::unique_ptr<CVideoGraphPlayer> player) { m_videoPlayer = std::move(player); }
  void SetAudioPlayer(std::unique_ptr<CAudioGraphPlayer> player) { m_audioPlayer = std::move(player); }

  void SetVideoStep(VideoStep step) { m_videoStep = std::move(step); }
  void SetAmbientColour(D3DCOLOR colour) { m_ambient = colour; }
  D3DCOLOR GetAmbientColour() const { return m_ambient; }

  // False when the id is taken.
  bool AddRecord(std::uint32_t id, const CString& text);
  bool RemoveRecord(std::uint32_t id);
  void ClearRecordMap();
  bool AddObject(std::uint32_t id, std::unique_ptr<C3DVisibleEntity> object);
  void ClearObjectMap();
  std::size_t GetRecordCount() const { return m_records.size(); }
  std::size_t GetObjectCount() const { return m_objects.size(); }

  C3DCamera& GetCamera() { return m_camera; }
  CRenderQueue& GetRenderQueue() { return m_queue; }
  C3DLineManager& GetLineManager() { return m_lines; }
  C2DInterfaceLineManager& GetInterfaceLines() { return m_interfaceLines; }
  C3DOctree& GetOctree() { return m_octree; }
  C3DOptMeshManager& GetOptMeshManager() { return m_optMeshes; }
  C3DProMeshManager& GetProMeshManager() { return m_proMeshes; }
  C3DSpriteManager& GetSpriteManager() { return m_sprites; }
  C3DVertexShaderManager& GetVertexShaderManager() { return m_vertexShaders; }
  C3DBoundingRenderObjectManager& GetBoundingRenderObjectManager() { return m_boundingRenderObjects; }
  C2DFontManager& GetFontManager() { return m_fonts; }
  C3DMaterialManagerMap& GetMaterialManagers() { return m_materialManagers; }

private:
  template <class Op>
  HRESULT TablePass(Op op);
  void ClearTables(bool materials);

  C3DLineManager m_lines;
  CRenderQueue m_queue;
  C3DCamera m_camera;
  C2DInterfaceLineManager m_interfaceLines;
  C3DOctree m_octree;
  C3DOptMeshManager m_optMeshes;
  C3DProMeshManager m_proMeshes;
  C3DSpriteManager m_sprites;
  C3DVertexShaderManager m_vertexShaders;
  C3DBoundingRenderObjectManager m_boundingRenderObjects;
  C2DFontManager m_fonts;
  C3DMaterialManagerMap m_materialManagers;
  VideoStep m_videoStep;
  // A dim grey: lit objects are drawn by their lights, not flat.
  D3DCOLOR m_ambient = 0x444444;
  std::map<std::uint32_t, std::unique_ptr<C3DWorldTextRecord>> m_records;
  std::map<std::uint32_t, std::unique_ptr<C3DVisibleEntity>> m_objects;
  IDirect3DDevice8* m_device = nullptr;  // not owned
  std::unique_ptr<CAudioGraphPlayer> m_audioPlayer = std::make_unique<CAudioGraphPlayer>();
  std::unique_ptr<CVideoGraphPlayer> m_videoPlayer = std::make_unique<CVideoGraphPlayer>();
};
