/*
 * Checks that the server's public key comes from a value in the machine hive, by deleting, setting
 * and clearing that value and reading the key after each step.
 */
#include "net/server_key.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/text/convert.h"
#include "tests/support/test_support.h"

namespace {

// Strips line ends from the end of the fixture file, which would otherwise become part of the key
// text.
std::string TrimmedFile(const std::filesystem::path& path) {
  std::string text = vektest::ReadFile(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The sample pair's private key is public: a browser trusts it only when told to.
TEST(ServerKey, NoKeyIsBuiltInAndTheMachineHiveValueIsTheKey) {
  (void)plat::RegDeleteTree(plat::Hive::LocalMachine, L"SOFTWARE\\Vek");
  EXPECT_EQ(GetServerPublicKey(), L"");

  const std::string test = TrimmedFile(vektest::FixturePath("keys/test_public_spki.hex"));
  ASSERT_TRUE(SetServerPublicKey(std::wstring(test.begin(), test.end())));
  EXPECT_EQ(GetServerPublicKey(), std::wstring(test.begin(), test.end()));

  plat::RegKey key;
  // The tree was deleted at the start, so this key exists because SetServerPublicKey created it.
  ASSERT_EQ(key.Open(plat::Hive::LocalMachine, L"SOFTWARE\\Vek\\Vek Browser"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(kServerPublicKeyValue, L""), ERROR_SUCCESS);
  EXPECT_EQ(GetServerPublicKey(), L"");
}

}  // namespace
