// Outside .x bytes into a model and a skinned mesh: load, play every animation on both tracks,
// share it with a second mesh, and draw on the recording device. Nothing may read or write past
// what the model holds.
#include <cstddef>
#include <cstdint>

#include <boost/make_shared.hpp>

#include "engine/material.h"
#include "engine/skinned_mesh.h"
#include "tests/fuzz/fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice8* device = vekfuzz::Device();
  if (device == nullptr || size > 262144) return 0;
  auto model = boost::make_shared<RAW3D::CModel3D>();
  if (!model->Load(data, static_cast<std::uint32_t>(size))) return 0;
  auto shared = boost::make_shared<C3DMaterial>();
  auto body = boost::make_shared<C3DMesh>();
  body->SetModel(device, model, shared, nullptr, nullptr, 0, nullptr);
  body->SetDirty(C3DEntity::kVisible);
  body->EnableAnimation();
  auto attached = boost::make_shared<C3DMesh>();
  attached->SetModel(device, model, nullptr, nullptr, nullptr, 0, nullptr);
  attached->SetAnimationSource(body, true, 1);
  int played = 0;
  for (const auto& set : model->animationSets) {
    if (++played > 4) break;
    (void)body->PlayAnimation(set->name, 0.1f, nullptr);
    for (float dt : {0.0f, 0.05f, 0.5f, 7.0f}) {
      (void)body->FrameMove(device, dt);
      (void)attached->FrameMove(device, dt);
    }
  }
  (void)device->BeginScene();
  (void)body->Render(device);
  (void)attached->Render(device);
  (void)device->EndScene();
  attached->PruneBones();
  attached->ReleaseAnimationSource();
  (void)device->SetStreamSource(0, nullptr, 0);
  return 0;
}
