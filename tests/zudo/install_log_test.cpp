// The install log's lines and the debug dump of the settings keys and processes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/zudo/pins_support.h"

namespace {

using pinstest::PinsFixture;
namespace fs = std::filesystem;

// The whole file is compared after three calls, so an overwritten line or a bare line feed would
// show. Each \n in a format reaches the file as \r\n, and the wide ü as its two UTF-8 bytes C3 BC.
TEST_F(PinsFixture, LogLinesAreAppendedWithWindowsLineEnds) {
  const std::wstring log = InstallLogPath();
  LogLine(log, L"Post installation process started.\n");
  LogLine(log, L"regsvr32.exe %s\n", L"/s \"a b\"");
  // The percent sign arrives through the argument and not through the format, so it has to reach
  // the file unchanged.
  LogLine(log, L"=> Install %s\n", L"100% ü");
  EXPECT_EQ(vektest::ReadFile(plat::NativePath(log)),
            "Post installation process started.\r\nregsvr32.exe /s \"a b\"\r\n=> Install 100% \xC3\xBC\r\n");
  // A log that cannot be opened is skipped.
  LogLine(L"/no/such/folder/log.txt", L"x\n");
}

// Keeps the dump inside the temporary profile. A test turns the dump on by storing m_dumpFile as
// DebugFilePath under the debug key, runs it, and reads the result back with Dump().
class PinsDump : public PinsFixture {
protected:
  std::string Dump() { return vektest::ReadFile(m_dumpFile); }
  // The initializer reads m_profile, which is ready by then because base class members are
  // constructed first.
  fs::path m_dumpFile = m_profile.path() / "dump.txt";
};

TEST_F(PinsDump, WritesBothSettingsKeysAndTheProcessList) {
  SetString(plat::Hive::LocalMachine, kDebugKey, L"DebugFilePath", plat::Utf8ToWide(m_dumpFile.string()));
  SetDword(plat::Hive::LocalMachine, kBrowserKey, L"CacheSizeLimit", 4000000);
  {
    // The block ends the life of this key object before the dump reads the same key.
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::Hive::LocalMachine, kBrowserKey), ERROR_SUCCESS);
    // All eight bytes differ, so the dump shows their order: the low byte 08 comes first and 01
    // last.
    ASSERT_EQ(key.SetQword(L"LastFromServer", 0x0102030405060708ull), ERROR_SUCCESS);
  }
  // Percent signs stand in both the name and the data; either would be garbled if the text were
  // ever used as a format.
  SetString(plat::Hive::LocalMachine, kBrowserKey, L"100% name", L"50%s");
  // At 300 characters the value is long enough to show a short fixed buffer cutting it.
  SetString(plat::Hive::LocalMachine, kBrowserKey, L"ZLong", std::wstring(300, L'q'));
  SetString(plat::Hive::CurrentUser, kBrowserKey, L"REmail", L"me@vek.example");
  SetString(plat::Hive::CurrentUser, kBrowserKey, L"Password", L"hash");
  DoDumpVekRegistryIfDebug(false);
  const std::string dump = Dump();
  const std::string rule(81, '-');
  // A reverse search from position 0 can match only at the very start, so this is a "begins with"
  // test.
  EXPECT_EQ(dump.rfind(rule + "\r\n  Post installation registry settings - ", 0), 0u) << dump.substr(0, 200);
  EXPECT_NE(dump.find("------[ Process List - Start ]------\r\nProcess ID, CreatingProcessID, Name, Handles, Threads, "
                      "VBytes, vBytesPeak, PrivateBytes, PageFile, PageFilePeak, % ProcessorTime, % PrivilegedTime, "
                      "% UserTime WorkingSet,"),
            std::string::npos);
  // This process's line starts with its id and ends with the two empty texts.
  const std::string mine = "\r\n" + std::to_string(::getpid()) + " ";
  // The line end before the id and the blank after it keep 123 from matching inside 4123 or 1234.
  const std::size_t at = dump.find(mine);
  ASSERT_NE(at, std::string::npos);
  // Skips the two line-end bytes that were matched. With at = 100 and the next line end at 150,
  // the line starts at 102 and is 48 long.
  const std::string line = dump.substr(at + 2, dump.find("\r\n", at + 2) - at - 2);
  EXPECT_EQ(line.substr(line.size() - 12), " Empty Empty");
  // One search text spans the end of the process list and the first key heading, which fixes their
  // order and lets nothing stand between them.
  EXPECT_NE(dump.find("------[ Process List - End ]------\r\n---------------------- LOCAL_MACHINE - "
                      "SOFTWARE\\Vek\\Vek Browser -----------------\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(dump.find("RegValue: 100% name\tRegData: 50%s\r\n"), std::string::npos);
  EXPECT_NE(dump.find("RegValue: CacheSizeLimit\tRegData: 4000000\r\n"), std::string::npos);
  EXPECT_NE(dump.find("RegValue: LastFromServer\tRegData: 08 07 06 05 04 03 02 01\r\n"), std::string::npos);
  EXPECT_NE(dump.find("RegValue: ZLong\tRegData: " + std::string(300, 'q') + "\r\n"), std::string::npos);
  EXPECT_NE(dump.find("---------------------- CURRENT_USER - SOFTWARE\\Vek\\Vek Browser ------------------\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(dump.find("RegValue: REmail\tRegData: <redacted>\r\n"), std::string::npos);
  EXPECT_NE(dump.find("RegValue: Password\tRegData: <redacted>\r\n"), std::string::npos);
  // The address may not appear anywhere in the dump, not just be missing from its own line.
  EXPECT_EQ(dump.find("me@vek.example"), std::string::npos);
  EXPECT_EQ(dump.substr(dump.size() - 8), "\r\n\r\n\r\n\r\n");
}

// The machine key exists without values and this test never creates the user key, so the two
// different failure lines can be told apart.
TEST_F(PinsDump, EmptyAndMissingKeysGetTheirFailureLines) {
  SetString(plat::Hive::LocalMachine, kDebugKey, L"DebugFilePath", plat::Utf8ToWide(m_dumpFile.string()));
  {
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::Hive::LocalMachine, kBrowserKey), ERROR_SUCCESS);
  }
  DoDumpVekRegistryIfDebug(false);
  const std::string dump = Dump();
  EXPECT_NE(dump.find("Failure: Key SOFTWARE\\Vek\\Vek Browser in HKEY_LOCAL_MACHINE has no values.\r\n"),
            std::string::npos);
  EXPECT_NE(dump.find("Failure: Key SOFTWARE\\Vek\\Vek Browser in HKEY_CURRENT_USER could not be opened.\r\n"),
            std::string::npos);
}

// Tries three states in turn: no path value at all, an empty path, and a path whose folder does
// not exist.
TEST_F(PinsDump, NoPathOrAMissingFolderWritesNothing) {
  DoDumpVekRegistryIfDebug(false);  // no debug key
  SetString(plat::Hive::LocalMachine, kDebugKey, L"DebugFilePath", L"");
  DoDumpVekRegistryIfDebug(false);
  const fs::path missing = m_profile.path() / "no-folder" / "dump.txt";
  SetString(plat::Hive::LocalMachine, kDebugKey, L"DebugFilePath", plat::Utf8ToWide(missing.string()));
  DoDumpVekRegistryIfDebug(false);
  // The dump must not create the folder that the path names.
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  EXPECT_EQ(pinstest::FilesBelow(m_profile.path()), std::vector<std::string>{});
}

}  // namespace
