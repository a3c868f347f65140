// What the city benchmarks share: a program folder of their own with the standard materials' files,
// one colour each, set as the program's folder for the benchmark's life.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/settings.h"
#include "engine/material.h"
#include "platform/d3d8/png_file.h"

namespace vekbench {

struct ProgramFolder {
  std::filesystem::path path;
  explicit ProgramFolder(const std::string& prefix) {
    path = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(path / "textures");
    const char* names[] = {"black.dds",          "sysNotLoaded.png", "sysNoContent.png", "sysBlank.dds",
                           "sysSubwayfront.jpg", "sysParticle.tga",  "city1.png"};
    plat::d3d8::RgbaImage image;
    image.width = image.height = 8;
    image.pixels.assign(8 * 8 * 4, 0x80);
    for (const char* name : names) (void)plat::d3d8::WritePng((path / "textures" / name).string(), image);
    CVekSettings& settings = *CVekSettings::GetInstance();
    settings.SetText(VS_ProgramFolder, CString((path.wstring() + L"/").c_str()));
    settings.SetValue(VS_LoadAMapFile, 0);
    SetTextureTempFolder(path.wstring().c_str());
  }
  ~ProgramFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;
};

}  // namespace vekbench
