// Per-user protection of stored secrets: a secret is sealed with AES-256-GCM under a key that
// belongs to the user, kept in $VEK_HOME/protect/user.key (32 random bytes, mode 0600, made on
// first use). A sealed blob is "VKP1", a 12-byte nonce, the ciphertext and a 16-byte tag; it
// opens only with the same key and only if no byte of it changed. When the key cannot be had
// or made, sealing fails: there is no fallback that would store the secret readable.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "platform/base/base.h"

namespace plat {

// Seals `plain`; false (and an empty blob) when the user's key cannot be had.
[[nodiscard]] bool ProtectData(std::span<const BYTE> plain, std::vector<BYTE>& blob);

// Opens a blob made by ProtectData; false (and empty `plain`) for a blob that is damaged, was
// sealed under another key, or is not a blob at all.
[[nodiscard]] bool UnprotectData(std::span<const BYTE> blob, std::vector<BYTE>& plain);

// Where the user's key lives.
std::filesystem::path ProtectKeyFile();

}  // namespace plat
