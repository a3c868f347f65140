// The byte level of .x files: the 16-byte header, MSZIP inflation of compressed bodies, and one
// token stream over text and binary bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/base.h"

namespace plat::xfile {

// Caps on what outside bytes may make us build.
inline constexpr std::size_t kMaxInflated = 64u * 1024 * 1024;
inline constexpr std::size_t kMaxBlock = 32u * 1024;
inline constexpr int kMaxNesting = 64;
// What one file's parsed objects may hold in memory, counted roughly (objects, strings, data).
inline constexpr std::uint64_t kMaxParsedBytes = 256u * 1024 * 1024;

struct Header {
  bool binary = false;
  bool compressed = false;
  bool doubles = false;  // float size 64
};

// Checks the header; DXFILEERR_BADFILETYPE, _BADFILEVERSION or _BADFILEFLOATSIZE when it is wrong.
[[nodiscard]] HRESULT ReadHeader(std::span<const std::uint8_t> file, Header& header);

// Inflates the body after the header of a compressed file (`file` is the whole file).
// DXFILEERR_BADFILE for any damage or a size past the caps.
[[nodiscard]] HRESULT InflateBody(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& body);

// Token codes: the binary encoding's own values; text-only ones above 100.
enum class Tok : std::uint16_t {
  End = 0,
  Name = 1,
  String = 2,
  Integer = 3,
  Guid = 5,
  IntegerList = 6,
  FloatList = 7,
  OBrace = 10,
  CBrace = 11,
  OParen = 12,
  CParen = 13,
  OBracket = 14,
  CBracket = 15,
  OAngle = 16,
  CAngle = 17,
  Dot = 18,
  Comma = 19,
  Semicolon = 20,
  Template = 31,
  Word = 40,
  Dword = 41,
  Float = 42,
  Double = 43,
  Char = 44,
  UChar = 45,
  SWord = 46,
  SDword = 47,
  Void = 48,
  LpStr = 49,
  Unicode = 50,
  CString = 51,
  Array = 52,
  Number = 101,  // one text number, in `text`
  ULongLong = 102,
};

struct Token {
  Tok kind = Tok::End;
  std::string_view text;  // Name, String, Number
  GUID guid{};
  std::uint32_t integer = 0;
  const std::uint8_t* list = nullptr;  // IntegerList, FloatList: little-endian elements
  std::uint32_t count = 0;
};

class Lexer {
public:
  Lexer(std::span<const std::uint8_t> body, bool binary, bool doubles);
  // The next token, Tok::End at the end; DXFILEERR_PARSEERROR for malformed bytes.
  [[nodiscard]] HRESULT Next(Token& token);
  std::size_t Remaining() const { return m_body.size() - m_pos; }
  bool Binary() const { return m_binary; }
  unsigned FloatSize() const { return m_doubles ? 8 : 4; }

private:
  HRESULT NextBinary(Token& token);
  HRESULT NextText(Token& token);
  bool ReadDword(std::uint32_t& value);

  std::span<const std::uint8_t> m_body;
  std::size_t m_pos = 0;
  bool m_binary;
  bool m_doubles;
  int m_pendingDots = 0;
};

// Parses "8-4-4-4-12" hex (without the angle brackets).
bool ParseGuid(std::string_view text, GUID& guid);

}  // namespace plat::xfile
