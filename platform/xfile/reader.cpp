/*
 * Turns the raw bytes of a .x file into tokens in three steps. ReadHeader classifies the 16-byte
 * header, InflateBody unpacks a compressed body block by block, and a Lexer then walks the
 * resulting bytes. Lexer::Next hands over to the binary or the text reader, and both fill the same
 * Token type, so a parser need not know the encoding except for how numbers arrive. The lexer and
 * its tokens point into the body rather than copying it, so the body buffer must stay alive and
 * unmoved while they are in use.
 */
#include "platform/xfile/reader.h"

#include <zlib.h>

#include <charconv>
#include <cstring>
#include <system_error>

#include "platform/xfile/xfile.h"

namespace plat::xfile {
namespace {

// Assembles the value byte by byte, so neither the alignment of p nor the host's byte order
// matters: bytes 34 12 give 0x1234. The caller must have checked that the bytes exist.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Bytes that end an unquoted run in text bodies. The dot is deliberately absent: it belongs to
// numbers such as 1.5, so NextText has to sort out "..." by itself.
bool IsDelimiter(std::uint8_t c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\f': case '\v':
    case '{': case '}': case '(': case ')': case '[': case ']': case '<': case '>':
    case ',': case ';': case '"': case '#':
      return true;
    default:
      return false;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Sets no limit on length: past 16 digits the high ones are shifted out, and an empty text
// succeeds with 0. ParseGuid therefore fixes the length of each group before calling.
bool ParseHex(std::string_view text, std::uint64_t& value) {
  value = 0;
  for (char c : text) {
    const int v = HexValue(c);
    if (v < 0) return false;
    value = (value << 4) | static_cast<unsigned>(v);
  }
  return true;
}

struct Keyword {
  std::string_view text;
  Tok kind;
};
// Matched whole and case-sensitively, so "Template" stays a name. Several spellings share one
// token: BYTE and UCHAR both give UChar, STRING and LPSTR both give LpStr.
constexpr Keyword kKeywords[] = {
    {"template", Tok::Template}, {"TEMPLATE", Tok::Template}, {"array", Tok::Array}, {"ARRAY", Tok::Array},
    {"WORD", Tok::Word},         {"DWORD", Tok::Dword},       {"FLOAT", Tok::Float}, {"DOUBLE", Tok::Double},
    {"CHAR", Tok::Char},         {"UCHAR", Tok::UChar},       {"BYTE", Tok::UChar},  {"SWORD", Tok::SWord},
    {"SDWORD", Tok::SDword},     {"VOID", Tok::Void},         {"STRING", Tok::LpStr}, {"LPSTR", Tok::LpStr},
    {"UNICODE", Tok::Unicode},   {"CSTRING", Tok::CString},   {"ULONGLONG", Tok::ULongLong},
};

}  // namespace

bool ParseGuid(std::string_view text, GUID& guid) {
  // 8-4-4-4-12
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  // All five groups are parsed before guid is touched, so a bad digit leaves the caller's value as
  // it was.
  std::uint64_t a = 0, b = 0, c = 0, d = 0, e = 0;
  if (!ParseHex(text.substr(0, 8), a) || !ParseHex(text.substr(9, 4), b) || !ParseHex(text.substr(14, 4), c) ||
      !ParseHex(text.substr(19, 4), d) || !ParseHex(text.substr(24, 12), e)) {
    return false;
  }
  guid.Data1 = static_cast<DWORD>(a);
  guid.Data2 = static_cast<WORD>(b);
  guid.Data3 = static_cast<WORD>(c);
  // The last two groups are stored in written order, highest byte first, unlike the integer
  // fields. For "AB39-0020AF71E433", d gives AB, 39, and e is shifted by 40, 32, down to 0 to give
  // 00, 20, AF, 71, E4, 33.
  guid.Data4[0] = static_cast<BYTE>(d >> 8);
  guid.Data4[1] = static_cast<BYTE>(d);
  for (int i = 0; i < 6; ++i) guid.Data4[2 + i] = static_cast<BYTE>(e >> (8 * (5 - i)));
  return true;
}

HRESULT ReadHeader(std::span<const std::uint8_t> file, Header& header) {
  // The size test comes first because every later comparison reads within these 16 bytes.
  if (file.size() < 16 || std::memcmp(file.data(), "xof ", 4) != 0) return DXFILEERR_BADFILETYPE;
  const char* p = reinterpret_cast<const char*>(file.data());
  if (std::memcmp(p + 4, "0302", 4) != 0 && std::memcmp(p + 4, "0303", 4) != 0) return DXFILEERR_BADFILEVERSION;
  if (std::memcmp(p + 8, "txt ", 4) == 0) {
    header = {false, false, false};
  } else if (std::memcmp(p + 8, "bin ", 4) == 0) {
    header = {true, false, false};
  } else if (std::memcmp(p + 8, "tzip", 4) == 0) {
    header = {false, true, false};
  } else if (std::memcmp(p + 8, "bzip", 4) == 0) {
    header = {true, true, false};
  } else {
    return DXFILEERR_BADFILETYPE;
  }
  // Each branch above has reset doubles to false, so "0032" needs only to be recognised. For
  // example "xof 0303bin 0064" gives binary and doubles set, compressed clear.
  if (std::memcmp(p + 12, "0064", 4) == 0) {
    header.doubles = true;
  } else if (std::memcmp(p + 12, "0032", 4) != 0) {
    return DXFILEERR_BADFILEFLOATSIZE;
  }
  return DXFILE_OK;
}

HRESULT InflateBody(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& body) {
  body.clear();
  if (file.size() < 20) return DXFILEERR_BADFILE;
  // The stated size counts the 16 header bytes.
  const std::uint32_t total = Le32(file.data() + 16);
  // Testing total against 16 first keeps the subtraction from wrapping. A total of exactly 16 is a
  // valid empty body: the loop never runs.
  if (total < 16 || total - 16u > kMaxInflated) return DXFILEERR_BADFILE;
  const std::size_t wanted = total - 16u;
  std::size_t pos = 20;
  std::size_t previous = 0;  // start of the previous block's output: the next block's dictionary
  std::size_t previousSize = 0;
  // Blocks are read until the stated size is reached, and bytes after that are ignored. With a
  // total of 40016, wanted is 40000, which could arrive as blocks of 32768 and 7232 bytes. On
  // failure body may hold partial output, so callers must not use it.
  while (body.size() < wanted) {
    // pos never passes the end of the file, since each packedSize is checked against what is left
    // before it is added; the unsigned subtraction therefore cannot wrap.
    if (file.size() - pos < 4) return DXFILEERR_BADFILE;
    const std::size_t blockSize = Le16(file.data() + pos);
    const std::size_t packedSize = Le16(file.data() + pos + 2);
    pos += 4;
    if (blockSize == 0 || blockSize > kMaxBlock || blockSize > wanted - body.size()) return DXFILEERR_BADFILE;
    // packedSize includes the two "CK" bytes, hence the minimum of 2 and the offsets of 2 further
    // down.
    if (packedSize < 2 || packedSize > file.size() - pos) return DXFILEERR_BADFILE;
    if (file[pos] != 'C' || file[pos + 1] != 'K') return DXFILEERR_BADFILE;

    z_stream stream{};
    // Negative window bits select raw deflate, as the blocks carry no zlib header or checksum.
    // Each block gets a new stream, and only the dictionary links it to the one before.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return DXFILEERR_BADALLOC;
    // Back-references may reach into the previous block's output. zlib copies the dictionary into
    // its own window, so the resize below may move body without harm.
    if (previousSize > 0 &&
        inflateSetDictionary(&stream, body.data() + previous, static_cast<uInt>(previousSize)) != Z_OK) {
      inflateEnd(&stream);
      return DXFILEERR_BADFILE;
    }
    const std::size_t start = body.size();
    // One byte of slack shows a block that inflates to more than it states.
    body.resize(start + blockSize + 1);
    // The output pointer is taken only after the resize, which may have reallocated body.
    stream.next_in = const_cast<Bytef*>(file.data() + pos + 2);
    stream.avail_in = static_cast<uInt>(packedSize - 2);
    stream.next_out = body.data() + start;
    stream.avail_out = static_cast<uInt>(blockSize + 1);
    const int result = inflate(&stream, Z_FINISH);
    // For a block stating 100 bytes there is room for 101. If the data holds more, the slack byte
    // is filled, produced becomes 101 and the block is refused.
    const std::size_t produced = blockSize + 1 - stream.avail_out;
    const bool consumed = stream.avail_in == 0;
    inflateEnd(&stream);
    // A block whose deflate data lacks the final-block mark is whole once all of it is used.
    const bool complete = result == Z_STREAM_END || ((result == Z_OK || result == Z_BUF_ERROR) && consumed);
    if (!complete || produced != blockSize) return DXFILEERR_BADFILE;
    body.resize(start + blockSize);
    previous = start;
    previousSize = blockSize;
    pos += packedSize;
  }
  return DXFILE_OK;
}

Lexer::Lexer(std::span<const std::uint8_t> body, bool binary, bool doubles)
    : m_body(body), m_binary(binary), m_doubles(doubles) {}

HRESULT Lexer::Next(Token& token) {
  // Clearing the token also sets its kind to Tok::End, which both readers rely on: at the end of
  // the body they return success without writing anything.
  token = Token{};
  return m_binary ? NextBinary(token) : NextText(token);
}

bool Lexer::ReadDword(std::uint32_t& value) {
  if (Remaining() < 4) return false;
  value = Le32(m_body.data() + m_pos);
  m_pos += 4;
  return true;
}

HRESULT Lexer::NextBinary(Token& token) {
  if (Remaining() == 0) return DXFILE_OK;  // Tok::End
  // A clean end falls exactly between tokens; a single leftover byte cannot hold a token code and
  // is an error.
  if (Remaining() < 2) return DXFILEERR_PARSEERROR;
  const std::uint16_t code = Le16(m_body.data() + m_pos);
  m_pos += 2;
  switch (code) {
    case 1:  // name
    case 2: {  // string
      std::uint32_t count = 0;
      if (!ReadDword(count) || count > Remaining()) return DXFILEERR_PARSEERROR;
      token.kind = code == 1 ? Tok::Name : Tok::String;
      token.text = std::string_view(reinterpret_cast<const char*>(m_body.data() + m_pos), count);
      m_pos += count;
      if (code == 2 && Remaining() >= 2) {
        // The terminator is written as a WORD by most writers and as a DWORD by some.
        const std::uint16_t terminator = Le16(m_body.data() + m_pos);
        if (terminator == 19 || terminator == 20) {
          m_pos += 2;
          // A DWORD terminator of 20 is stored as 14 00 00 00, so its upper half is a zero word.
          // No token has code 0, so skipping that word cannot swallow a real token.
          if (Remaining() >= 2 && Le16(m_body.data() + m_pos) == 0) m_pos += 2;
        }
      }
      return DXFILE_OK;
    }
    case 3:
      token.kind = Tok::Integer;
      return ReadDword(token.integer) ? DXFILE_OK : DXFILEERR_PARSEERROR;
    case 5: {
      if (Remaining() < 16) return DXFILEERR_PARSEERROR;
      const std::uint8_t* p = m_body.data() + m_pos;
      token.kind = Tok::Guid;
      token.guid.Data1 = Le32(p);
      token.guid.Data2 = Le16(p + 4);
      token.guid.Data3 = Le16(p + 6);
      std::memcpy(token.guid.Data4, p + 8, 8);
      m_pos += 16;
      return DXFILE_OK;
    }
    case 6:
    case 7: {
      std::uint32_t count = 0;
      if (!ReadDword(count)) return DXFILEERR_PARSEERROR;
      // Computed in 64 bits because count comes from the file: 0x40000000 elements of 4 bytes
      // would wrap to 0 in 32 bits and pass the size check.
      const std::uint64_t bytes = static_cast<std::uint64_t>(count) * (code == 6 ? 4u : FloatSize());
      if (bytes > Remaining()) return DXFILEERR_PARSEERROR;
      token.kind = code == 6 ? Tok::IntegerList : Tok::FloatList;
      // The elements stay in place, little-endian and possibly unaligned, so they must be read
      // bytewise or through memcpy.
      token.list = m_body.data() + m_pos;
      token.count = count;
      m_pos += static_cast<std::size_t>(bytes);
      return DXFILE_OK;
    }
    default:
      // These codes carry no payload and equal the Tok values, so the cast is direct. The ranges
      // leave out the gaps in the enum, which keeps unknown codes from becoming tokens.
      if ((code >= 10 && code <= 20) || code == 31 || (code >= 40 && code <= 52)) {
        token.kind = static_cast<Tok>(code);
        return DXFILE_OK;
      }
      return DXFILEERR_PARSEERROR;
  }
}

HRESULT Lexer::NextText(Token& token) {
  if (m_pendingDots > 0) {
    --m_pendingDots;
    token.kind = Tok::Dot;
    return DXFILE_OK;
  }
  const auto* data = m_body.data();
  const std::size_t size = m_body.size();
  for (;;) {
    // Zero bytes count as white space, so padding after the text does not produce tokens.
    while (m_pos < size && (data[m_pos] == ' ' || data[m_pos] == '\t' || data[m_pos] == '\r' || data[m_pos] == '\n' ||
                            data[m_pos] == '\f' || data[m_pos] == '\v' || data[m_pos] == 0)) {
      ++m_pos;
    }
    if (m_pos >= size) return DXFILE_OK;
    const bool comment = data[m_pos] == '#' || (data[m_pos] == '/' && m_pos + 1 < size && data[m_pos + 1] == '/');
    if (!comment) break;
    while (m_pos < size && data[m_pos] != '\n') ++m_pos;
  }
  const char c = static_cast<char>(data[m_pos]);
  switch (c) {
    case '{': ++m_pos; token.kind = Tok::OBrace; return DXFILE_OK;
    case '}': ++m_pos; token.kind = Tok::CBrace; return DXFILE_OK;
    case '(': ++m_pos; token.kind = Tok::OParen; return DXFILE_OK;
    case ')': ++m_pos; token.kind = Tok::CParen; return DXFILE_OK;
    case '[': ++m_pos; token.kind = Tok::OBracket; return DXFILE_OK;
    case ']': ++m_pos; token.kind = Tok::CBracket; return DXFILE_OK;
    case ',': ++m_pos; token.kind = Tok::Comma; return DXFILE_OK;
    case ';': ++m_pos; token.kind = Tok::Semicolon; return DXFILE_OK;
    case '>': return DXFILEERR_PARSEERROR;
    case '<': {
      // The scan gives up after 64 bytes between the brackets, enough for the 36 characters of a
      // GUID plus padding, so a stray '<' does not search the whole body.
      std::size_t end = m_pos + 1;
      while (end < size && data[end] != '>' && end - m_pos <= 64) ++end;
      if (end >= size || data[end] != '>') return DXFILEERR_PARSEERROR;
      std::string_view inside(reinterpret_cast<const char*>(data + m_pos + 1), end - m_pos - 1);
      while (!inside.empty() && (inside.front() == ' ' || inside.front() == '\t')) inside.remove_prefix(1);
      while (!inside.empty() && (inside.back() == ' ' || inside.back() == '\t')) inside.remove_suffix(1);
      if (!ParseGuid(inside, token.guid)) return DXFILEERR_PARSEERROR;
      token.kind = Tok::Guid;
      m_pos = end + 1;
      return DXFILE_OK;
    }
    case '"': {
      // There are no escapes: the string runs to the next quote, line breaks included.
      std::size_t end = m_pos + 1;
      while (end < size && data[end] != '"') ++end;
      if (end >= size) return DXFILEERR_PARSEERROR;
      token.kind = Tok::String;
      token.text = std::string_view(reinterpret_cast<const char*>(data + m_pos + 1), end - m_pos - 1);
      m_pos = end + 1;
      return DXFILE_OK;
    }
    default:
      break;
  }
  // White space, comments, brackets and quotes were handled above, so the run holds at least one
  // byte; the code below depends on that when it reads run.size() - 1 and *begin.
  std::size_t end = m_pos;
  while (end < size && !IsDelimiter(data[end]) && data[end] != 0 &&
         !(data[end] == '/' && end + 1 < size && data[end + 1] == '/')) {
    ++end;
  }
  const std::string_view run(reinterpret_cast<const char*>(data + m_pos), end - m_pos);
  m_pos = end;
  if (run.find_first_not_of('.') == std::string_view::npos) {
    // One Dot is returned now and the rest by later calls: "..." leaves 2 pending and yields three
    // tokens, ".." leaves 1. Longer runs are cut to three.
    m_pendingDots = static_cast<int>(run.size() > 3 ? 2 : run.size() - 1);
    token.kind = Tok::Dot;
    return DXFILE_OK;
  }
  for (const Keyword& keyword : kKeywords) {
    if (run == keyword.text) {
      token.kind = keyword.kind;
      return DXFILE_OK;
    }
  }
  // A run that reads whole as a number is one; anything else is a name ("3DSMesh_1").
  token.text = run;
  const char* begin = run.data();
  const char* stop = run.data() + run.size();
  // from_chars rejects a leading plus, so it is stepped over; token.text still contains it.
  if (*begin == '+') ++begin;
  double value = 0;
  const auto parsed = std::from_chars(begin, stop, value);
  // The parsed value is discarded, only the reach matters: "1.5" ends at stop and is a Number,
  // while "3DSMesh_1" stops at the D and is a Name. A number out of range for double, such as
  // 1e999, still counts as a Number.
  token.kind = parsed.ec != std::errc::invalid_argument && parsed.ptr == stop ? Tok::Number : Tok::Name;
  return DXFILE_OK;
}

}  // namespace plat::xfile
