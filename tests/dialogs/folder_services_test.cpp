/*
 * Checks the cache folder and place name helpers against real directories, the registry hives and
 * the shared universe and village. The time test follows one value from a reply object through the
 * request layer into the settings and back out of the hive. Much of this state belongs to the
 * whole process (umask, settings, universe, village), so a test has to reset or put back what it
 * changes.
 */
#include "dialogs/folder_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <utility>

#include "city/village.h"
#include "core/settings.h"
#include "net/request_layer.h"
#include "net/request_record.h"
#include "net/universe.h"
#include "serialization/resource_messages.h"
#include "tests/net/universe_city.h"
#include "tests/platform/registry/home_support.h"

namespace {

TEST(FolderServices, CacheFolderNames) {
  struct Case {
    const wchar_t* path;
    const wchar_t* suffix;
    bool expected;
  };
  // The last path part must be "Cache" for an empty suffix, or "Cache-" plus the suffix, with case
  // ignored and either slash as separator: "cache-X" matches "x". A trailing backslash fails, and
  // "ache" is shorter than the name looked for.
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
  // The umask holds for the whole process, so it is put back right after the call. With 0 in
  // force, the 0700 below can come only from the call itself.
  const mode_t old = ::umask(0);  // a lax umask must not leak into the mode
  EXPECT_EQ(CreateSecureFolder(path), 0u);
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask 07777 takes in the set-id and sticky bits too, so the mode must be exactly 0700.
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  // An existing folder is reported with an error code, and `ApplySecureFolderAcl` is the call that
  // then takes it from 0777 to 0700.
  EXPECT_EQ(CreateSecureFolder(path), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ApplySecureFolderAcl(path), 0u);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // Parents are not created: "a" is missing, so making "b" inside it fails.
  EXPECT_EQ(CreateSecureFolder((folder / "a" / "b").wstring().c_str()), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ApplySecureFolderAcl((folder / "missing").wstring().c_str()), ERROR_FILE_NOT_FOUND);
}

// The universe reply's server time, as the request layer keeps it, is what the setting takes.
TEST(FolderServices, TheLastServerTimeIsSavedOnlyWhenKnown) {
  vektest::ScopedHome home;
  // An instance left by an earlier test would still hold its values, so it is dropped first.
  CVekSettings::DestroyInstance();
  InitRequestLayer();
  // Zero stands for a time not yet known. The save then returns false, the setting stays 0 and the
  // key does not appear in the machine hive.
  ASSERT_EQ(GetLastServerTime(), 0);
  EXPECT_FALSE(SaveLastServerTime());
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue64(VS_LastFromServer), 0);
  plat::RegKey key;
  EXPECT_NE(key.Open(plat::Hive::LocalMachine, CVekSettings::kKeyPath), ERROR_SUCCESS);

  constexpr LONGLONG kStamp = 1797336000000LL;
  CRequestRecord* record = nullptr;
  // The reply finds its request by id, so the record is registered under 77 and marked sent before
  // the object for 77 is delivered. The object's `checkpointTime` becomes the last server time.
  ASSERT_NE(CreateRequestHandle(&record), 0);
  record->SetKind(RK_Universe);
  record->SetRequestId(77);
  GetConnectionListener()->Register(record, 77);
  record->MarkSent();
  auto reply = std::make_unique<ResourceReplyCPS>();
  reply->checkpointTime = kStamp;
  GetConnectionListener()->OnReplyObject(77, std::move(reply));
  ASSERT_EQ(GetLastServerTime(), kStamp);

  EXPECT_TRUE(SaveLastServerTime());
  EXPECT_TRUE(SaveServerTimeDifference());
  const LONGLONG difference = GetServerTimeDifference();
  ShutdownRequestLayer();
  // Dropping the instance makes the checks below prove the hive's content; otherwise the values
  // could still come from memory.
  CVekSettings::DestroyInstance();
  ASSERT_TRUE(CVekSettings::GetInstance()->LoadSettingFromHive(VS_LastFromServer, HKEY_LOCAL_MACHINE));
  ASSERT_TRUE(CVekSettings::GetInstance()->LoadSettingFromHive(VS_TimestampDiffServerToClient, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue64(VS_LastFromServer), kStamp);
  EXPECT_EQ(CVekSettings::GetInstance()->GetValue64(VS_TimestampDiffServerToClient), difference);
  CVekSettings::DestroyInstance();
}

// The place name is the loaded village's, or the default city of the universe's language.
TEST(FolderServices, PlaceNames) {
  CUniverse& universe = *CUniverse::GetInstance();
  // Key 1033 leads to city 7, 1036 to city 8 and 1031 to city 0, which gives a named city, one
  // with an empty name and no city at all.
  for (const auto& [key, city] : std::initializer_list<std::pair<int, int>>{{1033, 7}, {1036, 8}, {1031, 0}}) {
    CUniverseLanguageData language;
    language.Language = key;
    language.DefaultCityId = city;
    universe.AddLanguageData(language);
  }
  // City 7 has a name in the user's language; city 8 only an empty one.
  CVekSettings& settings = *CVekSettings::GetInstance();
  const float savedLanguage = settings.GetValue(VS_LanguageLCID);
  settings.SetValue(VS_LanguageLCID, 1033);
  ASSERT_TRUE(vektest::AddNamedCity(7, 1033, L"Metropolis"));
  ASSERT_TRUE(vektest::AddNamedCity(8, 1033, L""));
  CVillage& village = CurrentVillage();
  village.m_displayName.Empty();

  CString name;
  EXPECT_TRUE(GetCurrentPlaceName(name, 1033, true, L"City", L"Room"));
  EXPECT_EQ(name, L"Room");
  EXPECT_EQ(village.m_displayName, L"Room") << "a village without a name takes the room word";
  village.m_displayName = L"Hut";
  EXPECT_EQ(CurrentVillageName(), L"Hut");
  EXPECT_TRUE(GetCurrentPlaceName(name, 1033, true, L"City", L"Room"));
  EXPECT_EQ(name, L"Hut");
  // With false the city is asked for: key 1033 gives "Metropolis", while key 1036 finds the empty
  // name and falls back to the city word.
  EXPECT_TRUE(GetCurrentPlaceName(name, 1033, false, L"City", L"Room"));
  EXPECT_EQ(name, L"Metropolis");
  EXPECT_TRUE(GetCurrentPlaceName(name, 1036, false, L"City", L"Room"));
  EXPECT_EQ(name, L"City");
  name = L"kept";
  // Language 9 was not added and 1031 has default city 0. Both calls return false and leave `name`
  // as it was.
  for (const int key : {9, 1031}) {
    EXPECT_FALSE(GetCurrentPlaceName(name, key, false, L"City", L"Room")) << key;
    EXPECT_EQ(name, L"kept") << key;
  }
  // The village and the settings outlive this test, so the name is cleared and the language
  // restored.
  village.m_displayName.Empty();
  settings.SetValue(VS_LanguageLCID, savedLanguage);
  CUniverse::DestroyInstance();
}

}  // namespace
