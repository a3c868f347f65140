/*
 * Checks ProtectData and UnprotectData from the caller's side: round trips, blob size, how the key
 * file is made, and the refusal of changed blobs and damaged keys. The fixture gives each test an
 * empty VEK_HOME, so no key file exists until a seal makes one or the test writes one itself.
 */
#include "platform/protect/protect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/registry/home_support.h"

namespace {

std::vector<BYTE> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

bool Contains(const std::vector<BYTE>& hay, const std::string& needle) {
  return std::string(hay.begin(), hay.end()).find(needle) != std::string::npos;
}

class Protect : public testing::Test {
protected:
  vektest::ScopedHome home;
};

TEST_F(Protect, SealsAndOpensWithoutTheTextInTheBlob) {
  // The explicit length 3 keeps the embedded NUL, which a plain literal would cut to "a".
  const std::string cases[] = {"", "hunter2", std::string("a\0b", 3), std::string(10000, 'p')};
  for (const std::string& plain : cases) {
    std::vector<BYTE> blob, back;
    ASSERT_TRUE(plat::ProtectData(Bytes(plain), blob)) << plain.size();
    // The overhead is 4 + 12 + 16 bytes, so "hunter2" gives a blob of 39.
    EXPECT_EQ(blob.size(), plain.size() + 32);  // magic, nonce and tag
    // Very short texts are left out, since a few bytes can turn up in random-looking output by
    // chance.
    if (plain.size() > 3) {
      EXPECT_FALSE(Contains(blob, plain.substr(0, 4)));
    }
    ASSERT_TRUE(plat::UnprotectData(blob, back)) << plain.size();
    EXPECT_EQ(back, Bytes(plain));
  }
  // A fresh nonce per seal: the same text never gives the same blob.
  std::vector<BYTE> a, b;
  ASSERT_TRUE(plat::ProtectData(Bytes("same"), a));
  ASSERT_TRUE(plat::ProtectData(Bytes("same"), b));
  EXPECT_NE(a, b);
}

TEST_F(Protect, KeyIsMadeOnceOwnerOnly) {
  std::vector<BYTE> plain;
  EXPECT_FALSE(plat::UnprotectData(std::vector<BYTE>(40, 0), plain));
  EXPECT_FALSE(std::filesystem::exists(plat::ProtectKeyFile())) << "opening must not make a key";

  std::vector<BYTE> blob;
  ASSERT_TRUE(plat::ProtectData(Bytes("x"), blob));
  const auto key = plat::ProtectKeyFile();
  EXPECT_EQ(key.parent_path().parent_path(), home.path());
  EXPECT_EQ(vektest::FileMode(key), 0600u);
  EXPECT_EQ(vektest::FileMode(key.parent_path()), 0700u);
  const std::string keyBytes = vektest::ReadFile(key);
  EXPECT_EQ(keyBytes.size(), 32u);
  // A second seal must reuse the key: a new one would make earlier blobs impossible to open.
  ASSERT_TRUE(plat::ProtectData(Bytes("y"), blob));
  EXPECT_EQ(vektest::ReadFile(key), keyBytes);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key.parent_path()), {}), 1) << "no temporary left";
}

TEST_F(Protect, AnyChangedByteOrAnotherKeyFailsToOpen) {
  std::vector<BYTE> blob, plain;
  ASSERT_TRUE(plat::ProtectData(Bytes("secret text"), blob));
  // Magic, nonce, ciphertext, tag.
  for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{17}, blob.size() - 1}) {
    std::vector<BYTE> bad = blob;
    // One flipped bit is enough. The nonce fills bytes 4 to 15 and the ciphertext starts at 16, so
    // 5 and 17 fall inside them.
    bad[at] ^= 0x01;
    EXPECT_FALSE(plat::UnprotectData(bad, plain)) << at;
    EXPECT_TRUE(plain.empty());
  }
  EXPECT_FALSE(plat::UnprotectData(std::span(blob).first(blob.size() - 1), plain));
  EXPECT_FALSE(plat::UnprotectData({}, plain));

  // The nested ScopedHome points VEK_HOME at another empty folder, so the blob meets a home
  // without the key that sealed it.
  vektest::ScopedHome otherUser;
  EXPECT_FALSE(plat::UnprotectData(blob, plain));
}

TEST_F(Protect, DamagedKeyIsNeitherUsedNorReplaced) {
  vektest::WriteFile(plat::ProtectKeyFile(), "short");
  // The blob starts with one byte, so finding it empty shows that a failed seal clears its output.
  std::vector<BYTE> blob{1}, plain;
  EXPECT_FALSE(plat::ProtectData(Bytes("secret"), blob));
  EXPECT_TRUE(blob.empty());
  EXPECT_EQ(vektest::ReadFile(plat::ProtectKeyFile()), "short");
}

}  // namespace
