// The setting of a pins run inside the test process: a fresh VEK_HOME, a temporary install
// folder, profile and desktop data folders, scripted answers, and a machine whose parts the test
// chooses. Programs that pins would start are recorded, not run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "platform/ui/answerer.h"
#include "tests/platform/registry/home_support.h"
#include "tests/support/test_support.h"
#include "zudo/pins.h"

namespace pinstest {

namespace fs = std::filesystem;

// Sets an environment variable for as long as the object lives, then puts the earlier state back.
// m_had is kept beside m_old because an unset variable and an empty one differ: the first must be
// unset again, not set to "". The environment belongs to the whole process, so nested scopes for
// one name must end in reverse order.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // The pointer from getenv may go stale at the setenv below, so the old value is copied first.
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_had)
      ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }

private:
  std::string m_name, m_old;
  bool m_had = false;
};

struct Started {
  std::wstring program;
  std::vector<std::wstring> args;
  DWORD waitMs = 0;
};

// GoogleTest makes a new fixture object for each test, so the recorded calls and the chosen
// machine values start afresh. The members below exist before SetUp runs, which is why it can
// already read m_install.
class PinsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    SetInstallFolderForTesting(plat::Utf8ToWide(m_install.str()));
    PinsSystem system;
    // The functions capture `this` and read the members when called, so a test may still change
    // m_videoBytes, m_haveDisplay or m_measuredMHz after SetUp.
    system.videoMemory = [this](std::uint64_t& bytes) {
      bytes = m_videoBytes;
      return m_haveDisplay;
    };
    system.measuredProcessorMHz = [this] { return m_measuredMHz; };
    system.runsAsRoot = [] { return false; };
    system.startProgram = [this](const std::wstring& program, const std::vector<std::wstring>& args, DWORD waitMs) {
      m_started.push_back({program, args, waitMs});
      return true;
    };
    system.registerComponent = [this](const std::wstring& library) {
      m_registered.push_back(library);
      return S_OK;
    };
    SetPinsSystem(std::move(system));
  }
  // The installed functions point into this fixture, so they are replaced here, before its members
  // are destroyed.
  void TearDown() override {
    SetPinsSystem({});
    SetInstallFolderForTesting(L"");
  }

  std::wstring Install() const { return plat::Utf8ToWide(m_install.str()) + L"/"; }
  fs::path Home() const { return fs::path(std::getenv("VEK_HOME")); }
  fs::path AppData() const { return fs::path(plat::NativePath(plat::KnownFolderPath(plat::KnownFolder::AppData))); }
  fs::path Common() const {
    return fs::path(plat::NativePath(plat::KnownFolderPath(plat::KnownFolder::CommonAppData)));
  }

  // A failed ASSERT in this helper marks the test as failed but returns only from the helper; the
  // calling test runs on.
  static void SetString(plat::Hive hive, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    plat::RegKey reg;
    ASSERT_EQ(reg.Create(hive, key), ERROR_SUCCESS);
    ASSERT_EQ(reg.SetString(name, value), ERROR_SUCCESS);
  }
  static void SetDword(plat::Hive hive, const wchar_t* key, const wchar_t* name, DWORD value) {
    plat::RegKey reg;
    ASSERT_EQ(reg.Create(hive, key), ERROR_SUCCESS);
    ASSERT_EQ(reg.SetDword(name, value), ERROR_SUCCESS);
  }
  // False for a missing key as well as for a missing value, so a test that must tell them apart
  // also asks HasKey.
  static bool HasValue(plat::Hive hive, const wchar_t* key, const wchar_t* name) {
    plat::RegKey reg;
    if (reg.Open(hive, key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    return reg.QueryInfo(name, type, size) == ERROR_SUCCESS;
  }
  static std::wstring GetString(plat::Hive hive, const wchar_t* key, const wchar_t* name) {
    plat::RegKey reg;
    std::wstring value;
    if (reg.Open(hive, key) != ERROR_SUCCESS || reg.QueryString(name, value) != ERROR_SUCCESS) return L"<none>";
    return value;
  }
  static bool HasKey(plat::Hive hive, const wchar_t* key) {
    plat::RegKey reg;
    return reg.Open(hive, key) == ERROR_SUCCESS;
  }

  // The order of these members matters. m_profile must precede the ScopedEnv members whose values
  // are built from it, and m_answers must precede the scope that takes it. Destruction runs
  // backwards, so the variables are restored before the temporary folders go.
  vektest::ScopedHome m_home;
  vektest::TempDir m_install{"vek-install-"};
  vektest::TempDir m_profile{"vek-profile-"};
  ScopedEnv m_homeEnv{"HOME", m_profile.str()};
  ScopedEnv m_dataEnv{"XDG_DATA_HOME", (m_profile.path() / "data").string()};
  ScopedEnv m_configEnv{"XDG_CONFIG_HOME", (m_profile.path() / "config").string()};
  std::shared_ptr<plat::ScriptedAnswerer> m_answers = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer m_answerScope{m_answers};
  std::uint64_t m_videoBytes = 256ull << 20;
  bool m_haveDisplay = true;
  double m_measuredMHz = 0;
  std::vector<Started> m_started;
  std::vector<std::wstring> m_registered;
};

// The regular files under `root`, as paths relative to it with `/`, sorted.
inline std::vector<std::string> FilesBelow(const fs::path& root) {
  // A missing root gives an empty list, the same as a folder without files. Directory iteration
  // has no fixed order, hence the sort; it compares bytes, so "MyPlacesHistory.xml" comes before
  // "a.dll".
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pinstest
