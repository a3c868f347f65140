// The program's list of standard textures ("textures/textures.txt"): two sections of id and
// file-name pairs, each introduced by a word and a count. The first section's ids are keyed id +
// 50, the second's id + first count + 50, so both share one table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/text/cstring.h"

struct CTextureNameRecord {
  CString name;
  std::uint16_t key = 0;
};
using CTextureNameTable = std::map<std::uint16_t, CTextureNameRecord>;

struct CTexturesList {
  CTextureNameTable table;
  std::uint16_t count1 = 0;
  std::uint16_t count2 = 0;
  std::int32_t idLimit = 0;  // count1 + count2 + 150
};

enum class TexturesListStatus { Read, Missing, Damaged };

// Parses the file's text. A count that is negative, above 32767 or larger than the pairs that
// follow, an id that is not a number or a key outside 16 bits makes the list Damaged: `out` is
// then empty.
TexturesListStatus ParseTexturesList(std::string_view text, CTexturesList& out);
TexturesListStatus ReadTexturesList(const std::wstring& path, CTexturesList& out);

// The process-wide list the controller loads at start-up.
CTexturesList& ControllerTexturesList();
