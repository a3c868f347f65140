// Small .x text files built in the tests: a mesh of given vertices and triangles, with or without
// normals and texture coordinates, and grids of any size.
#pragma once

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace enginetest {

struct XMesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<int, 3>> faces;
  std::vector<std::array<float, 3>> normals;  // one per vertex, or none
  bool textureCoordinates = false;
  std::vector<int> faceMaterials;  // one per face, or none (one material)
};

inline std::string XText(const XMesh& mesh) {
  std::ostringstream x;
  x << "xof 0303txt 0032\n";
  int materials = 1;
  for (int m : mesh.faceMaterials) materials = std::max(materials, m + 1);
  for (int m = 0; m < materials; ++m) {
    x << "Material M" << m << " {\n 1.0;1.0;1.0;1.0;;\n 0.0;\n 0.0;0.0;0.0;;\n 0.0;0.0;0.0;;\n}\n";
  }
  x << "Mesh {\n " << mesh.positions.size() << ";\n";
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const auto& p = mesh.positions[i];
    x << " " << p[0] << ";" << p[1] << ";" << p[2] << ";" << (i + 1 == mesh.positions.size() ? ";" : ",") << "\n";
  }
  x << " " << mesh.faces.size() << ";\n";
  for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
    const auto& f = mesh.faces[i];
    x << " 3;" << f[0] << "," << f[1] << "," << f[2] << ";" << (i + 1 == mesh.faces.size() ? ";" : ",") << "\n";
  }
  if (!mesh.normals.empty()) {
    x << " MeshNormals {\n  " << mesh.normals.size() << ";\n";
    for (std::size_t i = 0; i < mesh.normals.size(); ++i) {
      const auto& n = mesh.normals[i];
      x << "  " << n[0] << ";" << n[1] << ";" << n[2] << ";" << (i + 1 == mesh.normals.size() ? ";" : ",") << "\n";
    }
    x << "  " << mesh.faces.size() << ";\n";
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
      const auto& f = mesh.faces[i];
      x << "  3;" << f[0] << "," << f[1] << "," << f[2] << ";" << (i + 1 == mesh.faces.size() ? ";" : ",") << "\n";
    }
    x << " }\n";
  }
  if (mesh.textureCoordinates) {
    x << " MeshTextureCoords {\n  " << mesh.positions.size() << ";\n";
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
      x << "  " << mesh.positions[i][0] << ";" << mesh.positions[i][1] << ";"
        << (i + 1 == mesh.positions.size() ? ";" : ",") << "\n";
    }
    x << " }\n";
  }
  x << " MeshMaterialList {\n  " << materials << ";\n  " << mesh.faces.size() << ";\n";
  for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
    x << "  " << (mesh.faceMaterials.empty() ? 0 : mesh.faceMaterials[i])
      << (i + 1 == mesh.faces.size() ? ";" : ",") << "\n";
  }
  for (int m = 0; m < materials; ++m) x << "  { M" << m << " }\n";
  x << " }\n}\n";
  return x.str();
}

// A flat grid in the x-z plane of `columns` x `rows` vertices one unit apart, two triangles a cell.
inline XMesh Grid(int columns, int rows, float x0 = 0, float z0 = 0) {
  XMesh mesh;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) mesh.positions.push_back({x0 + float(c), 0, z0 + float(r)});
  }
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < columns; ++c) {
      const int a = r * columns + c;
      mesh.faces.push_back({a, a + columns, a + 1});
      mesh.faces.push_back({a + 1, a + columns, a + columns + 1});
    }
  }
  return mesh;
}

}  // namespace enginetest
