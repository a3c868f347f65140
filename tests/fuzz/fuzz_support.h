// What the fuzz targets share: a private VEK_HOME and work folder for the files they must hand to
// file readers, and the test key of tests/fixtures/keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vekfuzz {

// A folder made at the first call and removed at exit; VEK_HOME points into it, so no target
// touches the user's real data.
const std::filesystem::path& WorkFolder();

// Replaces the file `name` of the work folder with the bytes; its path.
std::filesystem::path WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size);

// The hexadecimal DER public key of the test pair, as the servers' key text.
const std::string& TestKeyText();

}  // namespace vekfuzz
