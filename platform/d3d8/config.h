// What the one adapter reports about its display: its identity, the desktop mode and the list
// of full-screen modes. Nothing here touches a real display; tests replace the configuration to
// drive the mode selection and display checks of the frame.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d8/d3d8types.h"

namespace plat::d3d8 {

struct DisplayConfig {
  std::string driver = "vek_d3d8";
  std::string description = "Vek OpenGL adapter";
  D3DDISPLAYMODE desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
  // Reported in this order, duplicates included.
  std::vector<D3DDISPLAYMODE> modes{
      {640, 480, 60, D3DFMT_R5G6B5},    {800, 600, 60, D3DFMT_R5G6B5},    {1024, 768, 60, D3DFMT_R5G6B5},
      {1280, 1024, 60, D3DFMT_R5G6B5},  {640, 480, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8},
      {1024, 768, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8},
  };
};

// The configuration in use; read at each call, so a change shows at once.
DisplayConfig GetDisplayConfig();
void SetDisplayConfig(const DisplayConfig& config);

// Installs a configuration for the scope's lifetime and restores the previous one.
class ScopedDisplayConfig {
public:
  explicit ScopedDisplayConfig(const DisplayConfig& config);
  ~ScopedDisplayConfig();
  ScopedDisplayConfig(const ScopedDisplayConfig&) = delete;
  ScopedDisplayConfig& operator=(const ScopedDisplayConfig&) = delete;

private:
  DisplayConfig m_previous;
};

}  // namespace plat::d3d8
