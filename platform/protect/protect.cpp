/*
 * Seals and opens small secrets with AES-GCM under one key file per user. ProtectData gets the key
 * through UserKey, which makes the file if it is missing; UnprotectData uses the same path but
 * only reads. Both build their result in a local buffer and hand it over at the end, so the output
 * stays empty on failure, and Crypto++ exceptions become false.
 */
#include "platform/protect/protect.h"

#include <cryptopp/aes.h>
#include <cryptopp/gcm.h>
#include <cryptopp/osrng.h>
#include <cryptopp/secblock.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"

namespace plat {
namespace {

constexpr BYTE kMagic[4] = {'V', 'K', 'P', '1'};
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 4 + 12 + 16 = 32 bytes, which is also the size of a sealed empty secret.
constexpr std::size_t kOverhead = sizeof(kMagic) + kNonceSize + kTagSize;

bool WriteAll(int fd, const BYTE* data, std::size_t size) {
  // write may take only part of the data, so the loop goes on from where it stopped; an
  // interrupted call is simply repeated.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The key is only ever read from a regular file of exactly its size; anything else is refused
// rather than replaced, so a damaged key never silently orphans the secrets sealed under it.
bool ReadKey(const std::filesystem::path& file, CryptoPP::SecByteBlock& key) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeySize);
  if (ok) {
    key.CleanNew(kKeySize);
    std::size_t got = 0;
    while (ok && got < kKeySize) {
      const ssize_t n = ::read(fd, key.data() + got, kKeySize - got);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 means that the file ended early, which counts as failure just like an error.
      ok = n > 0;
      if (ok) got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

// Makes the key beside its final name and links it into place, so that of two processes that
// start at once exactly one key wins and both use it.
bool MakeKey(const std::filesystem::path& file) {
  if (file.empty()) return false;
  const std::filesystem::path folder = file.parent_path();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  std::string temp = (folder / "user.key.XXXXXX").string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  CryptoPP::SecByteBlock key(kKeySize);
  CryptoPP::OS_GenerateRandomBlock(true, key.data(), key.size());
  // Flushed before the link, so the final name is not given to a key whose bytes have yet to reach
  // the disk.
  bool ok = WriteAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // EEXIST is no failure: another process's key has won, and UserKey goes on to read that one.
  if (ok && ::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temp.c_str());
  return ok;
}

bool UserKey(CryptoPP::SecByteBlock& key, bool create) {
  const std::filesystem::path file = ProtectKeyFile();
  if (ReadKey(file, key)) return true;
  // Only a file that is truly absent leads to a new key; one that exists but was refused by
  // ReadKey ends here. errno is meaningful because access has just failed when it is tested.
  if (!create || ::access(file.c_str(), F_OK) == 0 || errno != ENOENT) return false;
  // The key is read back from the file instead of taken from MakeKey, so the loser of a race uses
  // the winner's key.
  return MakeKey(file) && ReadKey(file, key);
}

}  // namespace

std::filesystem::path ProtectKeyFile() {
  const std::wstring root = VekHome();
  if (root.empty()) return {};
  return std::filesystem::path(WideToUtf8(root)) / "protect" / "user.key";
}

bool ProtectData(std::span<const BYTE> plain, std::vector<BYTE>& blob) {
  blob.clear();
  try {
    CryptoPP::SecByteBlock key;
    if (!UserKey(key, true)) return false;
    std::vector<BYTE> out(kOverhead + plain.size());
    // For a 10-byte secret the nonce starts at 4, the ciphertext at 16 and the tag at 26, 42 bytes
    // in all.
    BYTE* nonce = out.data() + sizeof(kMagic);
    BYTE* cipher = nonce + kNonceSize;
    BYTE* tag = cipher + plain.size();
    std::memcpy(out.data(), kMagic, sizeof(kMagic));
    CryptoPP::AutoSeededRandomPool rng;
    // Each seal needs a fresh nonce: GCM loses its protection when a nonce is used twice under one
    // key.
    rng.GenerateBlock(nonce, kNonceSize);
    CryptoPP::GCM<CryptoPP::AES>::Encryption gcm;
    gcm.SetKeyWithIV(key, key.size(), nonce, kNonceSize);
    // The magic goes in as additional data, so the tag covers it although it is not encrypted.
    gcm.EncryptAndAuthenticate(cipher, tag, kTagSize, nonce, kNonceSize, kMagic, sizeof(kMagic), plain.data(),
                               plain.size());
    blob = std::move(out);
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

bool UnprotectData(std::span<const BYTE> blob, std::vector<BYTE>& plain) {
  plain.clear();
  // The length test comes first: it keeps memcmp within the blob and the subtraction of kOverhead
  // below from wrapping.
  if (blob.size() < kOverhead || std::memcmp(blob.data(), kMagic, sizeof(kMagic)) != 0) return false;
  try {
    CryptoPP::SecByteBlock key;
    // No key is made here, since a new one could not open an existing blob.
    if (!UserKey(key, false)) return false;
    const BYTE* nonce = blob.data() + sizeof(kMagic);
    const BYTE* cipher = nonce + kNonceSize;
    const std::size_t size = blob.size() - kOverhead;
    const BYTE* tag = cipher + size;
    std::vector<BYTE> out(size);
    CryptoPP::GCM<CryptoPP::AES>::Decryption gcm;
    gcm.SetKeyWithIV(key, key.size(), nonce, kNonceSize);
    if (!gcm.DecryptAndVerify(out.data(), tag, kTagSize, nonce, kNonceSize, kMagic, sizeof(kMagic), cipher, size))
      return false;
    plain = std::move(out);
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

}  // namespace plat
