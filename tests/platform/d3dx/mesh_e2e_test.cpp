// A loaded .x mesh against a python3 scan of the same text file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/platform/d3d8/run_process.h"
#include "tests/platform/d3dx/d3dx_fixture.h"
#include "tests/support/test_support.h"

namespace {

class MeshScan : public d3dxtest::D3DXDeviceTest {};

TEST_F(MeshScan, CountsAndReferencedMaterialEqualTheScan) {
  const std::string file = "/usr/share/assimp/models/X/test_cube_text.x";
  const std::string script = (vektest::SourceDir() / "tests/platform/d3dx/x_scan.py").string();
  const d3d8gltest::Finished done = d3d8gltest::RunProcess({"python3", script, file}, {}, {});
  ASSERT_EQ(done.status, 0) << done.output;
  std::istringstream scan(done.output);
  DWORD vertices = 0, triangles = 0;
  // The script prints two counts, then eleven numbers in this order: diffuse RGBA, power, specular
  // RGB, emissive RGB; loaded below is filled the same way.
  float m[11];
  scan >> vertices >> triangles;
  for (float& v : m) scan >> v;
  // The stream is good only if all thirteen numbers were read, so short or unreadable script
  // output stops the test here.
  ASSERT_TRUE(scan) << done.output;

  ID3DXMesh* mesh = nullptr;
  ID3DXBuffer* materials = nullptr;
  DWORD count = 0;
  ASSERT_EQ(D3DXLoadMeshFromX(file.c_str(), D3DXMESH_SYSTEMMEM, device, nullptr, &materials, &count, &mesh), D3D_OK);
  EXPECT_EQ(mesh->GetNumVertices(), vertices);
  EXPECT_EQ(mesh->GetNumFaces(), triangles);
  ASSERT_EQ(count, 1u);
  // The reference points into the materials buffer, so it must be read before that buffer is
  // released. The count of 1 checked above covers the one element looked at.
  const D3DMATERIAL8& got = static_cast<D3DXMATERIAL*>(materials->GetBufferPointer())->MatD3D;
  const float loaded[11] = {got.Diffuse.r,  got.Diffuse.g,  got.Diffuse.b,  got.Diffuse.a,
                            got.Power,      got.Specular.r, got.Specular.g, got.Specular.b,
                            got.Emissive.r, got.Emissive.g, got.Emissive.b};
  for (int i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(loaded[i], m[i]) << i;
  materials->Release();
  mesh->Release();
}

}  // namespace
