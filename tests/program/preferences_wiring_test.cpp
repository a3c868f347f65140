// The Preferences' clear-cache "Exit" in the program: the caches and the history are cleared, the
// controller removes the cache folder's files by kind, and the program is marked for its main loop to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/main_view_state.h"
#include "controller/main_controller.h"
#include "controller/system/cache_files.h"
#include "core/settings.h"
#include "dialogs/preferences.h"
#include "platform/text/convert.h"
#include "platform/ui/afxwin.h"
#include "program/startup_services.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/support/test_support.h"

namespace {

class PrefsWiringApp : public CWinApp {};

// Runs the real path from button to disk: the settings singleton points at a temporary folder, and
// the dialog, the services and the controller do the rest. Whatever outlives the test is put back
// at its end.
TEST(PreferencesWiring, ClearCacheExitRemovesTheCacheFilesAndMarksTheProgramToEnd) {
  // Noted first, because the clearing may create the controller; the last line destroys it only if
  // this test brought it in.
  const bool hadController = CMainController::HasInstance();
  vektest::TempDir dir;
  const std::filesystem::path cache = dir.path() / "cache";
  CVekSettings* settings = CVekSettings::GetInstance();
  const CString savedFolder = settings->GetText(VS_CacheFolder);
  settings->SetText(VS_CacheFolder, CString(plat::Utf8ToWide(cache.string()).c_str()));
  ASSERT_TRUE(MarkCacheFolder(settings->GetText(VS_CacheFolder)));
  vektest::WriteFile(cache / "sub" / "a.scf", "x");
  vektest::WriteFile(cache / "sub" / "b.ctb", "x");
  vektest::WriteFile(cache / "c.ctb", "x");
  vektest::WriteFile(cache / "CacheVek-28-0" / "page.bin", "x");

  PrefsWiringApp app;
  // Not deleted here: an MFC frame window deletes itself once DestroyWindow has run.
  auto* main = new CFrameWnd;
  ASSERT_TRUE(main->LoadFrame(0, WS_OVERLAPPEDWINDOW));
  app.m_pMainWnd = main;

  InstallDialogAndCityServices();
  auto driver = std::make_shared<vektest::DialogDriver>();
  plat::ScopedAnswerer scoped{driver};
  PreferencesValues values;
  CPreferences dialog(values);
  // Queued before DoModal, which blocks until the dialog ends.
  driver->Then([&](HWND, const plat::DialogRequest&) {
    // 1161 is the Exit button of the question that the click below opens. SendDlgItemMessageW
    // returns only after the click is handled, so the press must already be waiting.
    driver->Press(1161);
    SendDlgItemMessageW(dialog.m_tabCtrl.GetPage(1)->m_hWnd, CPreferencesTabAdvanced::IDC_CLEAR_CACHE, BM_CLICK, 0, 0);
    return plat::DialogAnswer{0, {}};
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(values.clearCacheExit);

  EXPECT_FALSE(std::filesystem::exists(cache / "sub" / "a.scf"));
  EXPECT_TRUE(std::filesystem::exists(cache / "sub" / "b.ctb"));  // searched at the top only
  EXPECT_FALSE(std::filesystem::exists(cache / "c.ctb"));
  EXPECT_FALSE(std::filesystem::exists(cache / "CacheVek-28-0" / "page.bin"));
  EXPECT_TRUE(g_quitFlag.load()) << "marked for the main loop to end";
  // The flag is process-wide; left set, it would reach later tests.
  g_quitFlag = false;

  main->DestroyWindow();
  app.m_pMainWnd = nullptr;
  // The temporary folder goes with the test, so the singleton must not keep its path.
  settings->SetText(VS_CacheFolder, savedFolder);
  if (!hadController) CMainController::DestroyInstance();
}

}  // namespace
