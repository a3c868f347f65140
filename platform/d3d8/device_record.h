// The recording backend: draws nothing, logs what the device hands it.
//
// Each state change, clear, scene bracket, draw, present and reset becomes one line, in call
// order, so a test compares a sequence with its expected log. Like a renderer it reads the
// pixels of the textures a draw uses, on the drawing thread, but only when a texture changed
// since it last read it ("Upload(#n)"); tests look at those pixels with UploadedLevel.
// Resources appear as #id, numbered per device from 1 in creation order.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d8/backend.h"

namespace plat::d3d8 {

class RecordingBackend final : public Backend {
public:
  std::vector<std::string> Log() const;
  // The log so far, which then starts again empty.
  std::vector<std::string> TakeLog();
  // A texture level as read at the last upload; false when the texture was never uploaded.
  bool UploadedLevel(ResourceId texture, UINT level, std::vector<BYTE>* bytes) const;

  HRESULT Initialize(const D3DPRESENT_PARAMETERS& presentation, const DeviceState& state) override;
  HRESULT Reset(const D3DPRESENT_PARAMETERS& presentation, const DeviceState& state) override;
  void OnRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  void OnTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  void OnTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix) override;
  void OnViewport(const D3DVIEWPORT8& viewport) override;
  void OnMaterial(const D3DMATERIAL8& material) override;
  void OnLight(DWORD index, const D3DLIGHT8& light) override;
  void OnLightEnable(DWORD index, bool enabled) override;
  void OnTexture(DWORD stage, Texture* texture) override;
  void OnVertexShader(DWORD fvf) override;
  void OnVertexShaderConstant(DWORD reg, DWORD count) override;
  void OnStreamSource(UINT stream, VertexBuffer* buffer, UINT stride) override;
  void OnIndices(IndexBuffer* buffer, UINT baseVertexIndex) override;
  HRESULT Clear(const DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Draw(const DeviceState& state, const DrawCall& call) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride) override;
  void OnResourceDestroyed(ResourceId id) override;

private:
  struct Upload {
    std::uint64_t version = 0;
    std::vector<std::vector<BYTE>> levels;
  };
  void Add(std::string line);
  void UploadIfChanged(const Texture& texture);

  mutable std::mutex m_lock;
  std::vector<std::string> m_log;
  std::map<ResourceId, Upload> m_uploads;
};

}  // namespace plat::d3d8
