/*
 * Answers where the engine's registry, profiles and defaults lie. The constructor works out the
 * fallback paths once, SetPath records overrides by key, and GetFile searches the overrides first,
 * so an override counts only for lookups made after it.
 */
#include "renderer_host/directory_provider.h"

#include <filesystem>
#include <system_error>

#include "renderer_host/trace.h"

namespace fs = std::filesystem;

namespace vekc {

DirectoryServiceProvider::DirectoryServiceProvider(const std::string& programFolder, std::string engineFolder)
    : m_engineFolder(std::move(engineFolder)) {
  if (programFolder.empty()) return;
  std::error_code ec;
  fs::create_directories(programFolder, ec);
  // This test decides, not the error code above: a folder that already existed passes, and one
  // that could not be made leaves all three defaults empty.
  if (!fs::is_directory(programFolder, ec)) return;
  // The subfolder itself is made by whoever writes into it.
  const fs::path appReg = fs::path(programFolder) / "Vekc";
  m_appRegDir = appReg.string();
  m_appRegFile = (appReg / "registry.dat").string();
  m_profilesRoot = (appReg / "profiles").string();
}

HRESULT DirectoryServiceProvider::SetPath(const std::string& key, const std::string& path, bool) {
  for (Entry& entry : m_entries) {
    if (entry.key == key) {
      entry.file = path;
      return S_OK;
    }
  }
  // Tested after the search, so with 20 keys set an old key can still be changed while a 21st is
  // refused.
  if (m_entries.size() >= kMaxEntries) return E_FAIL;
  m_entries.push_back({key, path});
  return S_OK;
}

HRESULT DirectoryServiceProvider::GetFile(const std::string& property, std::string& path) const {
  path.clear();
  for (const Entry& entry : m_entries) {
    // A key set to an empty path counts as unset and falls through to the defaults.
    if (entry.key == property && !entry.file.empty()) {
      path = entry.file;
      return S_OK;
    }
  }
  auto defaults = [&](const char* leaf) -> HRESULT {
    if (m_engineFolder.empty()) return E_FAIL;
    path = (fs::path(m_engineFolder) / "defaults" / leaf).string();
    return S_OK;
  };
  HRESULT hr = E_FAIL;
  if (property == "AppRegD") {
    path = m_appRegDir;
  } else if (property == "AppRegF") {
    path = m_appRegFile;
  } else if (property == "DefProfRt") {
    path = m_profilesRoot;
  } else if (property == "PrfDef") {
    hr = defaults("prefcache");
  } else if (property == "profDef" || property == "ProfDefNoLoc") {
    hr = defaults("profilecache");
  }
  // The path decides, as hr stays E_FAIL in the three branches that copy a stored default.
  if (!path.empty()) return S_OK;
  if (FAILED(hr)) Trace(0, "DirectoryServiceProvider unhandled type \"%s\"\n", property.c_str());
  return E_FAIL;
}

std::string EngineFolderOf(const std::string& program) {
  std::error_code ec;
  // Links are resolved: a link /usr/bin/app to /opt/app/app gives /opt/app.
  const fs::path real = fs::canonical(program, ec);
  if (ec) return {};
  return real.parent_path().string();
}

}  // namespace vekc
