/*
 * Seals a text with ProtectData, writes the blob into the scoped home and has a Python child
 * decrypt it with the raw key file. The stored format is thus checked by a second AES-GCM
 * implementation, not by UnprotectData.
 */
#include "platform/protect/protect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/registry/home_support.h"

namespace {

// Python's cryptography package opens the blob with nothing but the key file and the layout.
TEST(ProtectFormat, AnIndependentAesGcmOpensTheBlob) {
  vektest::ScopedHome home;
  const std::string text = "p\xc3\xa4ssword";
  std::vector<BYTE> blob;
  ASSERT_TRUE(plat::ProtectData(std::vector<BYTE>(text.begin(), text.end()), blob));
  const auto blobFile = home.path() / "blob.bin";
  vektest::WriteFile(blobFile, std::string(blob.begin(), blob.end()));
  // Bytes 4 to 15 are the 12-byte nonce and the rest is ciphertext with its tag; the magic also
  // serves as associated data.
  const char* script =
      "import sys\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "key = open(sys.argv[1], 'rb').read()\n"
      "blob = open(sys.argv[2], 'rb').read()\n"
      "assert blob[:4] == b'VKP1'\n"
      "sys.stdout.buffer.write(AESGCM(key).decrypt(blob[4:16], blob[16:], b'VKP1'))\n";
  const auto out = vektest::RunChild({"python3", "-c", script, plat::ProtectKeyFile().string(), blobFile.string()});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(out.output, text);
}

}  // namespace
