/*
 * Keeps one process-wide display configuration behind a mutex, handing out and taking in whole
 * copies.
 */
#include "platform/d3d8/config.h"

#include <mutex>

namespace plat::d3d8 {
namespace {

std::mutex& ConfigLock() {
  static std::mutex lock;
  return lock;
}

// Callers must hold ConfigLock while they use the returned reference.
DisplayConfig& Config() {
  static DisplayConfig config;
  return config;
}

}  // namespace

DisplayConfig GetDisplayConfig() {
  std::scoped_lock lock(ConfigLock());
  return Config();
}

void SetDisplayConfig(const DisplayConfig& config) {
  std::scoped_lock lock(ConfigLock());
  Config() = config;
}

ScopedDisplayConfig::ScopedDisplayConfig(const DisplayConfig& config) : m_previous(GetDisplayConfig()) {
  SetDisplayConfig(config);
}

// Scopes must end in reverse order of creation, or an older configuration comes back.
ScopedDisplayConfig::~ScopedDisplayConfig() { SetDisplayConfig(m_previous); }

}  // namespace plat::d3d8
