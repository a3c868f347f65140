// Where the engine's profile and defaults live. The client sets locations by key before the engine
// starts; unset keys fall back to folders below the program folder ("Vekc", "Vekc/registry.dat",
// "Vekc/profiles") and, for the defaults keys, below the engine's installation folder ("GreD").
#pragma once

#include <string>
#include <vector>

#include "platform/base/base.h"

namespace vekc {

class DirectoryServiceProvider {
public:
  static constexpr std::size_t kMaxEntries = 20;

  // Creates `programFolder` when missing (the result is ignored); without that folder the three
  // defaults stay empty. `engineFolder` answers "GreD".
  DirectoryServiceProvider(const std::string& programFolder, std::string engineFolder);

  // True when the three defaults were made.
  bool HasDefaults() const { return !m_appRegDir.empty(); }

  // Sets or replaces the path of `key` (compared exactly); E_FAIL once 20 keys are set.
  // `isDirectory` is not used.
  HRESULT SetPath(const std::string& key, const std::string& path, bool isDirectory);

  // The path for `property`: a set key first, then the defaults. E_FAIL (with a progress trace)
  // for any other property or a default that is missing.
  HRESULT GetFile(const std::string& property, std::string& path) const;

  std::size_t count() const { return m_entries.size(); }

private:
  struct Entry {
    std::string key;
    std::string file;
  };
  std::vector<Entry> m_entries;
  std::string m_appRegDir;
  std::string m_appRegFile;
  std::string m_profilesRoot;
  std::string m_engineFolder;
};

// The engine's installation folder: the folder of the program that `program` resolves to.
std::string EngineFolderOf(const std::string& program);

}  // namespace vekc
