// The About box's "System Info" starts the tool the machine hive names, as a child process with
// the tool's parameters as separate arguments.
#include "app/main_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "app/main_view_state.h"
#include "platform/registry/registry.h"
#include "platform/ui/answerer.h"
#include "tests/platform/registry/home_support.h"

namespace {

// Runs the real path from the About box's button to a started process. A shell script stands in
// for the tool, the registry names it, and the script writes one line for each argument it
// received.
TEST(MainDialogsE2E, SystemInfoStartsTheNamedToolWithItsParameters) {
  vektest::ScopedHome home;
  RegisterMainDialogs();
  const std::filesystem::path tool = home.path() / "MSInfo32.exe";
  const std::filesystem::path out = home.path() / "args.txt";
  {
    std::ofstream script(tool);
    // The output is written under another name and then moved, so the wait below cannot find a
    // half-written file.
    script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" << out.string() << ".part\"\nmv \""
           << out.string() << ".part\" \"" << out.string() << "\"\n";
  }
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  plat::RegKey key;
  ASSERT_EQ(key.Create(plat::Hive::LocalMachine, L"Software\\Microsoft\\Shared Tools\\MSInfo"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(L"Path", tool.wstring()), ERROR_SUCCESS);

  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped(answerer);
  // 1186 presses System Info; IDOK then closes the About box.
  answerer->QueueDialogAnswer(1186);
  answerer->QueueDialogAnswer(IDOK);
  EXPECT_EQ(ShowAboutDialog(), IDOK);
  EXPECT_TRUE(answerer->Boxes().empty());

  // The dialog can return before the script has finished. If the ten seconds run out, the text
  // read is empty and the comparison fails.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream read(out);
  std::stringstream args;
  args << read.rdbuf();
  EXPECT_EQ(args.str(), "/categories\n+all\n-loadedmodul\n");
}

}  // namespace
