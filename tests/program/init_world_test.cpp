// The controller's world start-up as the program wires it: the cache folder the settings give (or
// their default) becomes the folder of the texture files, the file cache and the resource cache,
// and the start-up description file the settings name is read.
#include <gtest/gtest.h>

#include "controller/main_controller.h"
#include "core/settings.h"
#include "dialogs/my_places.h"
#include "engine/material.h"
#include "net/file_cache.h"
#include "net/request_layer.h"
#include "net/res_man.h"
#include "platform/text/convert.h"
#include "program/program_hooks.h"
#include "tests/support/test_support.h"

namespace {

CString Wide(const std::filesystem::path& path) { return CString(plat::Utf8ToWide(path.string()).c_str()); }

TEST(InitWorld, TheCacheFolderAndTheDescriptionFileComeFromTheSettings) {
  InstallProgramHooks();
  InitRequestLayer();
  CVekSettings& settings = *CVekSettings::GetInstance();
  const CString savedCache = settings.GetText(VS_CacheFolder), savedXml = settings.GetText(VS_DefaultXMLPath),
                savedLanguages = settings.GetText(VS_LanguagesPath);
  CMainController* controller = CMainController::GetInstance();
  const auto expectCacheFolder = [](const CString& folder) {
    EXPECT_EQ(Vekra::CFileCacheMgr::GetInstance()->GetRoot(), folder);
    ASSERT_NE(GetRequestResMan(), nullptr);
    EXPECT_EQ(GetRequestResMan()->Cache().RootFolder(), std::wstring(folder.GetString()));
    EXPECT_EQ(GetTextureTempFolder(), folder);
  };

  // No cache folder: the settings take their defaults, and everything follows the default.
  settings.SetText(VS_CacheFolder, L"");
  settings.SetText(VS_LanguagesPath, L"");
  ASSERT_EQ(controller->InitWorld(), S_OK);
  const CString defaults = settings.GetText(VS_CacheFolder);
  EXPECT_FALSE(defaults.IsEmpty());
  expectCacheFolder(defaults);

  // A chosen folder, a description file that is there and a languages file that is not.
  vektest::TempDir temp;
  const std::filesystem::path description = temp / "start.xml";
  vektest::WriteFile(description, R"(<?xml version="1.0"?><MyPlace Version="1"><MyPlaceLabelList>
    <MyPlaceLabel SortOrder="1" CityId="9" DisplayName="Quay" Flags="0" Popularity="1" URL="http://q.test/"/>
    </MyPlaceLabelList></MyPlace>)");
  MyPlacesList& places = *MyPlacesList::GetInstance();
  const std::size_t placesBefore = places.places.size();
  const CString folder = Wide(temp / "cache");
  settings.SetText(VS_CacheFolder, folder);
  settings.SetText(VS_DefaultXMLPath, Wide(description));
  settings.SetText(VS_LanguagesPath, Wide(temp / "missing.xml"));
  ASSERT_EQ(controller->InitWorld(), S_OK);
  expectCacheFolder(folder);
  ASSERT_EQ(places.places.size(), placesBefore + 1);
  EXPECT_EQ(places.places.back().displayName, CString(L"Quay"));
  places.places.pop_back();

  ClearTextureTempNames();
  settings.SetText(VS_CacheFolder, savedCache);
  settings.SetText(VS_DefaultXMLPath, savedXml);
  settings.SetText(VS_LanguagesPath, savedLanguages);
  CMainController::DestroyInstance();
  ShutdownRequestLayer();
}

}  // namespace
