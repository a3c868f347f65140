// The host's registration run when the first connection fails: from the program's folder, or by
// the system's search when "IsInstallBuild" is 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "tests/support/test_support.h"
#include "tests/webview/fake_host.h"
#include "webview/vekc_client.h"
#include "webview/vekc_thread.h"

namespace {

namespace fs = std::filesystem;

// A stand-in host that only notes where it was run from and its argument.
void WriteFakeHost(const fs::path& folder, const fs::path& note, const std::string& who) {
  fs::create_directories(folder);
  // The word in who is fixed when the script is written, while $1 is left for the shell to fill in
  // at run time. Appending means a second run would leave a second line instead of hiding the
  // first.
  vektest::WriteFile(folder / "vekc", "#!/bin/sh\necho \"" + who + " $1\" >> '" + note.string() + "'\n");
  fs::permissions(folder / "vekc", fs::perms::owner_all);
}

TEST(VekcRegistration, TheHostIsRunFromTheProgramFolderUnlessTheBuildIsNotInstalled) {
  vekc::RegisterInterfaces();
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  vektest::TempDir dir;
  const fs::path note = dir.path() / "runs.txt";
  WriteFakeHost(dir.path() / "program", note, "beside");
  WriteFakeHost(dir.path() / "bin", note, "searched");
  const char* oldPath = std::getenv("PATH");
  // Copied because the setenv call below may invalidate the pointer that getenv returned.
  const std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", ((dir.path() / "bin").string() + ":" + savedPath).c_str(), 1);
  plat::RegKey key;
  ASSERT_EQ(key.Create(plat::Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Browser"), ERROR_SUCCESS);

  // An empty installBuild means the registry value is absent, which must act like 1. Only 0 leads
  // to the search through PATH.
  struct Case {
    std::optional<DWORD> installBuild;
    const char* run;
  } cases[] = {{std::nullopt, "beside /RegServer"}, {1, "beside /RegServer"}, {0, "searched /RegServer"}};
  for (const Case& c : cases) {
    if (c.installBuild) ASSERT_EQ(key.SetDword(L"IsInstallBuild", *c.installBuild), ERROR_SUCCESS);
    else (void)key.DeleteValue(L"IsInstallBuild");
    // The scripts append, so each case needs a fresh note. Removing one that does not exist yet is
    // no error.
    fs::remove(note);
    webtest::RecordingListener listener;
    auto client = std::make_unique<CVekcClient>();
    client->SetHostFolder(plat::Utf8ToWide((dir.path() / "program").string()) + L"/");
    ASSERT_TRUE(client->Start(1, L"/profile", &listener));
    EXPECT_EQ(listener.WaitAvailability(1), false);  // the stand-in registers nothing
    // The whole note is compared, so the host must have run exactly once: for 0 it holds just
    // "searched /RegServer" and a newline.
    EXPECT_EQ(vektest::ReadFile(note), std::string(c.run) + "\n") << c.run;
    client.reset();
    // Waits for the worker to end while the listener is still in scope.
    EXPECT_TRUE(vektest::WaitUntil([] { return CVekcThread::LiveWorkers() == 0; }));
  }
  (void)key.DeleteValue(L"IsInstallBuild");
  ::setenv("PATH", savedPath.c_str(), 1);
  CoUninitialize();
}

}  // namespace
