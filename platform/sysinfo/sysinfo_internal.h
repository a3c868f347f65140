// What the sources of the machine information share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plat::sysdetail {

// The whole of a small file (the files under /proc and /sys); nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path);

// The number after "<key>:" on its line of a "key: value" file (/proc/meminfo, status); nothing
// when the key is absent or no digits follow.
std::optional<std::uint64_t> FindKeyNumber(const std::string& text, const std::string& key);

}  // namespace plat::sysdetail
