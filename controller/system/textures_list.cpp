/*
 * Turns the text of a textures list into a table from 16-bit key to file name. The file is loaded
 * whole and its text split at whitespace, then the fields are walked through two sections that
 * share one position. The list is built aside and moved out at the end, so a caller gets either a
 * full list or an empty one.
 */
#include "controller/system/textures_list.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"

namespace {

constexpr long kMaxCount = 32767;
constexpr long kKeyBase = 50;

// The fields are views into `text`, which must outlive them. A file name containing a space would
// count as two fields.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

// The whole field must be a number: "12a" fails because parsing stops before its end.
bool Number(std::string_view field, long& value) {
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

// One section from fields[at]: the word, the count, the pairs. `offset` is added to every id.
bool ReadSection(const std::vector<std::string_view>& fields, std::size_t& at, long offset, CTextureNameTable& table,
                 long& count) {
  if (at + 2 > fields.size() || !Number(fields[at + 1], count)) return false;
  at += 2;
  // Checked before the loop, so that both fields of each pair exist when they are read.
  if (count < 0 || count > kMaxCount || static_cast<std::size_t>(count) * 2 > fields.size() - at) return false;
  for (long i = 0; i < count; ++i, at += 2) {
    long id = 0;
    if (!Number(fields[at], id)) return false;
    // With a first count of 3, id 1 gives 51 in the first section and 1 + 3 + 50 = 54 in the
    // second.
    const long key = id + offset + kKeyBase;
    if (key < 0 || key > 0xFFFF) return false;
    CTextureNameRecord record;
    record.name = CString(plat::Utf8ToWide(fields[at + 1]));
    record.key = static_cast<std::uint16_t>(key);
    // A repeated key replaces the earlier name.
    table[record.key] = record;
  }
  return true;
}

}  // namespace

TexturesListStatus ParseTexturesList(std::string_view text, CTexturesList& out) {
  out = CTexturesList();
  const std::vector<std::string_view> fields = Fields(text);
  std::size_t at = 0;
  long count1 = 0, count2 = 0;
  CTexturesList list;
  // The second section's offset is the count read by the first, so the left call must finish
  // first, which || guarantees.
  if (!ReadSection(fields, at, 0, list.table, count1) || !ReadSection(fields, at, count1, list.table, count2))
    return TexturesListStatus::Damaged;
  list.count1 = static_cast<std::uint16_t>(count1);
  list.count2 = static_cast<std::uint16_t>(count2);
  list.idLimit = static_cast<std::int32_t>(count1 + count2 + 150);
  out = std::move(list);
  return TexturesListStatus::Read;
}

TexturesListStatus ReadTexturesList(const std::wstring& path, CTexturesList& out) {
  out = CTexturesList();
  std::string bytes;
  if (!plat::ReadWholeFile(path, bytes)) return TexturesListStatus::Missing;
  return ParseTexturesList(bytes, out);
}

CTexturesList& ControllerTexturesList() {
  static CTexturesList list;
  return list;
}
