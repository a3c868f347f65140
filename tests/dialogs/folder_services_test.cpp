#include "dialogs/folder_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/settings.h"
#include "net/request_layer.h"
#include "tests/platform/registry/home_support.h"

namespace {

TEST(FolderServices, CacheFolderNames) {
  struct Case {
    const wchar_t* path;
    const wchar_t* suffix;
    bool expected;
  };
  const Case cases[] = {
      {L"C:\\data\\Vek\\CACHE-x", L"x", true},
      {L"/home/u/.local/share/vek/cache-X", L"x", true},
      {L"C:\\data\\Vek\\CACHE-x", L"", false},
      {L"C:\\data\\Vek\\Cache", L"", true},
      {L"C:\\data\\Vek\\Cache\\", L"", false},
      {L"C:\\data\\Vek\\CACHE-x\\", L"x", false},
      {L"C:\\data\\Vek\\Cache", L"x", false},
      {L"", L"", false},
      {L"ache", L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCacheFolderPath(c.path, c.suffix), c.expected) << c.path << " / " << c.suffix;
}

TEST(FolderServices, SecureFoldersAreTheOwnersOnlyAndAnExistingOneIsFixedInPlace) {
  vektest::TempDir dir;
  const std::filesystem::path folder = dir.path() / "Cache";
  const CString path = folder.wstring().c_str();
  const mode_t old = ::umask(0);  // a lax umask must not leak into the mode
  EXPECT_EQ(CreateSecureFolder(path), 0u);
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(CreateSecureFolder(path), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ApplySecureFolderAcl(path), 0u);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  EXPECT_EQ(CreateSecureFolder((folder / "a" / "b").wstring().c_str()), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ApplySecureFolderAcl((folder / "missing").wstring().c_str()), ERROR_FILE_NOT_FOUND);
}

TEST(FolderServices, TheLastServerTimeIsSavedOnlyWhenKnown) {
  vektest::ScopedHome home;
  CVekSettings::DestroyInstance();
  LONGLONG stamp = 0;
  SetServerTimeSource({[&] { return stamp; }});
  EXPECT_FALSE(SaveLastServerTime());
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue64(VS_LastFromServer), 0);
  plat::RegKey key;
  EXPECT_NE(key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath), ERROR_SUCCESS);

  stamp = 1797336000000LL;
  EXPECT_TRUE(SaveLastServerTime());
  EXPECT_TRUE(SaveServerTimeDifference());
  CVekSettings::DestroyInstance();
  ASSERT_TRUE(CVekSettings::GetInstance()->LoadSettingFromHive(VS_LastFromServer, HKEY_LOCAL_MACHINE));
  ASSERT_TRUE(CVekSettings::GetInstance()->LoadSettingFromHive(VS_TimestampDiffServerToClient, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue64(VS_LastFromServer), stamp);
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue64(VS_TimestampDiffServerToClient), GetServerTimeDifference());
  SetServerTimeSource({});
  CVekSettings::DestroyInstance();
}

TEST(FolderServices, PlaceNames) {
  CString village;
  int language = 0;
  SetPlaceNameSource({[&] { return village; }, [&](const CString& name) { village = name; },
                      [&](int key, int& id) {
                        language = key;
                        id = key == 1033 ? 7 : key == 1036 ? 8 : 0;
                        return id != 0;
                      },
                      [](int id, CString& name) {
                        name = id == 7 ? L"Metropolis" : L"";
                        return true;
                      }});
  CString name;
  EXPECT_TRUE(GetCurrentPlaceName(name, 1033, true, L"City", L"Room"));
  EXPECT_EQ(name, L"Room");
  EXPECT_EQ(village, L"Room");
  EXPECT_TRUE(GetCurrentPlaceName(name, 1033, false, L"City", L"Room"));
  EXPECT_EQ(name, L"Metropolis");
  EXPECT_EQ(language, 1033);
  EXPECT_TRUE(GetCurrentPlaceName(name, 1036, false, L"City", L"Room"));
  EXPECT_EQ(name, L"City");
  name = L"kept";
  EXPECT_FALSE(GetCurrentPlaceName(name, 9, false, L"City", L"Room"));
  EXPECT_EQ(name, L"kept");
  SetPlaceNameSource({});
  EXPECT_FALSE(GetCurrentPlaceName(name, 1033, false, L"City", L"Room"));
}

}  // namespace
