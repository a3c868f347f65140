// One animation step of an avatar body: BCN_Epileptic.X (3,014 vertices, 4,553 bone weights) with two
// blended tracks, bones animated, combined and every weighted vertex skinned, position and normal.
// The baseline transforms the same vertices, position and normal, by one matrix each. The step is
// to stay under 4 times the baseline.
#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/skinned_mesh.h"

namespace {

const char* kModel = "/usr/share/assimp/models/X/BCN_Epileptic.X";

boost::shared_ptr<RAW3D::CModel3D> LoadModel() {
  std::ifstream in(kModel, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto model = boost::make_shared<RAW3D::CModel3D>();
  if (bytes.empty() || !model->Load(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) return nullptr;
  return model;
}

void BM_SkinningStepTwoTracks(benchmark::State& state) {
  const auto model = LoadModel();
  if (!model || model->animationSets.empty()) {
    state.SkipWithError("BCN_Epileptic.X (assimp-testmodels) is missing");
    return;
  }
  C3DMesh mesh;
  mesh.SetModel(nullptr, model, nullptr, nullptr, nullptr, 0, nullptr);
  const CString name = model->animationSets.front()->name;
  mesh.SetAnimationTrack(name, 1);
  mesh.SetAnimationTrack(name, 2);
  mesh.SetTrackTime(2, 6000);
  mesh.SetTrackWeight(1.0f, 1);
  mesh.SetTrackWeight(0.5f, 2);
  // A fade that lasts the whole run keeps both tracks weighted.
  mesh.StartBlend(C3DMesh::kFadeToTrack2, 1e9f);
  mesh.EnableAnimation();
  mesh.FrameMove(nullptr, 0.0f);
  for (auto _ : state) {
    mesh.FrameMove(nullptr, 1.0f / 30);
    benchmark::DoNotOptimize(mesh.GetWorkingPositions().data());
  }
  state.counters["vertices"] = mesh.GetMeshBuffers()->vertexCount;
}
BENCHMARK(BM_SkinningStepTwoTracks)->Unit(benchmark::kMicrosecond);

void BM_OneMatrixBaseline(benchmark::State& state) {
  const auto model = LoadModel();
  if (!model || model->meshes.empty()) {
    state.SkipWithError("BCN_Epileptic.X (assimp-testmodels) is missing");
    return;
  }
  const RAW3D::CMesh& mesh = *model->meshes.front();
  std::vector<D3DXVECTOR3> positions(mesh.vertexCount), normals(mesh.vertexCount);
  D3DXMATRIX m;
  D3DXMatrixRotationY(&m, 0.3f);
  m.m[3][0] = 1.0f;
  for (auto _ : state) {
    for (std::size_t v = 0; v < mesh.vertexCount; ++v) {
      const CVector3& p = mesh.positions[v];
      const CVector3& n = mesh.normals[v];
      positions[v] = D3DXVECTOR3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                                 p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                                 p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
      normals[v] = D3DXVECTOR3(n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
                               n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
                               n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]);
    }
    benchmark::DoNotOptimize(positions.data());
    benchmark::DoNotOptimize(normals.data());
    benchmark::ClobberMemory();
  }
  state.counters["vertices"] = mesh.vertexCount;
}
BENCHMARK(BM_OneMatrixBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
