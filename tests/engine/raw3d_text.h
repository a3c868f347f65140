// Pieces of .x text for the model, loader and skinned-mesh suites: meshes of any size, skin
// weights and animations, put together into whole files.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/raw3d_model.h"

namespace raw3dtest {

inline constexpr char kHeader[] = "xof 0303txt 0032\n";

// A mesh of `vertices` points along x (vertex i at (i, i % 2, 0)) and the triangles (i, i+1, i+2);
// `inner` goes inside the mesh object (normals, materials, skin weights).
inline std::string MeshText(const std::string& name, int vertices, const std::string& inner = "",
                            const std::string& extraFaces = "") {
  std::ostringstream x;
  x << "Mesh " << name << " {\n " << vertices << ";\n";
  for (int i = 0; i < vertices; ++i) x << " " << i << ";" << (i % 2) << ";0;" << (i + 1 == vertices ? ";" : ",") << "\n";
  const int triangles = vertices >= 3 ? vertices - 2 : 0;
  std::vector<std::string> faces;
  for (int i = 0; i < triangles; ++i) faces.push_back("3;" + std::to_string(i) + "," + std::to_string(i + 1) + "," + std::to_string(i + 2) + ";");
  if (!extraFaces.empty()) faces.push_back(extraFaces);
  x << " " << faces.size() << ";\n";
  for (std::size_t i = 0; i < faces.size(); ++i) x << " " << faces[i] << (i + 1 == faces.size() ? ";" : ",") << "\n";
  if (faces.empty()) x << " ;\n";
  x << inner << "}\n";
  return x.str();
}

inline std::string Identity() { return "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;"; }

// Skin weights for `bone` over the listed vertices, each with weight 1 and an identity offset.
inline std::string SkinText(const std::string& bone, const std::vector<int>& vertices) {
  std::ostringstream x;
  x << "SkinWeights {\n \"" << bone << "\";\n " << vertices.size() << ";\n ";
  for (std::size_t i = 0; i < vertices.size(); ++i) x << vertices[i] << (i + 1 == vertices.size() ? ";" : ",");
  if (vertices.empty()) x << ";";
  x << "\n ";
  for (std::size_t i = 0; i < vertices.size(); ++i) x << "1.0" << (i + 1 == vertices.size() ? ";" : ",");
  if (vertices.empty()) x << ";";
  x << "\n " << Identity() << "\n}\n";
  return x.str();
}

inline std::string FrameText(const std::string& name, const std::string& inner) {
  return "Frame " + name + " {\n FrameTransformMatrix { " + Identity() + " }\n" + inner + "}\n";
}

struct Key {
  int time;
  std::vector<float> values;
};

inline std::string KeyText(int type, const std::vector<Key>& keys) {
  std::ostringstream x;
  x << "AnimationKey {\n " << type << ";\n " << keys.size() << ";\n";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    x << " " << keys[i].time << ";" << keys[i].values.size() << ";";
    for (std::size_t v = 0; v < keys[i].values.size(); ++v) x << keys[i].values[v] << (v + 1 == keys[i].values.size() ? ";" : ",");
    x << ";" << (i + 1 == keys.size() ? ";" : ",") << "\n";
  }
  x << "}\n";
  return x.str();
}

inline std::string AnimationText(const std::string& bone, const std::string& keys) {
  return "Animation {\n {" + bone + "}\n" + keys + "}\n";
}

inline boost::shared_ptr<RAW3D::CModel3D> Load(const std::string& text, bool* loaded = nullptr) {
  auto model = boost::make_shared<RAW3D::CModel3D>();
  const bool ok = model->Load(text.data(), static_cast<std::uint32_t>(text.size()));
  if (loaded != nullptr) *loaded = ok;
  return model;
}

}  // namespace raw3dtest
