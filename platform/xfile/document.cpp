/*
 * Turns the bytes of a .x file into a Document in one pass. Parse reads the header, inflates a
 * compressed body and gives it to a Parser, which pulls tokens from the Lexer with one token of
 * lookahead. Template declarations go into the TemplateSet, and a data object is laid out by the
 * template found under its type name, so a template has to come before the objects that use it.
 * Number lists drain through state shared by the read methods, and two counters bound work and
 * memory. LoadDocument indexes names and GUIDs only after parsing, which lets references point
 * forward.
 */
#include "platform/xfile/document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/xfile/reader.h"
#include "platform/xfile/xfile.h"

namespace plat::xfile {
namespace {

// Changes ASCII letters only and ignores the locale, so bytes of other encodings pass through and
// the keys of a TemplateSet are the same on every machine.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The sizes are compared first to spare two string copies when the names cannot match.
bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && Lower(a) == Lower(b); }

// One value read from the data: an integer or a float, as the file gave it.
struct Number {
  bool isFloat = false;
  double real = 0;
  std::int64_t integer = 0;

  // A float is cut toward zero: 2.9 gives 2 and -2.9 gives -2. The limits lie just inside the
  // 64-bit range of about 9.22e18, and NaN fails the comparison.
  std::int64_t AsInteger() const {
    if (!isFloat) return integer;
    // Out-of-range and NaN values become 0 rather than undefined conversions.
    if (!(real > -9.2e18 && real < 9.2e18)) return 0;
    return static_cast<std::int64_t>(real);
  }
  double AsReal() const { return isFloat ? real : static_cast<double>(integer); }
  // Converting a double beyond float's range is undefined in C++, hence the explicit tests: 1e39
  // is above the largest float, about 3.4e38, and becomes infinity.
  float AsFloat() const {
    const double v = AsReal();
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
  }
};

// Tries an integer first and falls back to a double, so "12" stays exact while "1.5" and "1e3"
// become floats. Returns false, leaving `number` as it was, unless the whole text is one number.
bool ParseNumber(std::string_view text, Number& number) {
  // std::from_chars accepts a leading minus but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // A text without a point or exponent can still end up as a float: "99999999999999999999" does
  // not fit 64 bits, fails the integer attempt and is read below as 1e20.
  if (text.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t value = 0;
    const auto parsed = std::from_chars(begin, end, value);
    if (parsed.ec == std::errc() && parsed.ptr == end) {
      number.isFloat = false;
      number.integer = value;
      return true;
    }
  }
  double value = 0;
  const auto parsed = std::from_chars(begin, end, value);
  // Trailing characters make the text something other than a number, as in "01a".
  if (parsed.ptr != end) return false;
  // from_chars leaves `value` untouched when the number is out of range, so the result has to be
  // chosen here: "1e999" becomes infinity and "-1e999" negative infinity.
  if (parsed.ec == std::errc::result_out_of_range) {
    value = text.find_first_of("eE") != std::string_view::npos && text.find("e-") != std::string_view::npos
                ? 0.0
                : (text.front() == '-' ? -HUGE_VAL : HUGE_VAL);
  } else if (parsed.ec != std::errc()) {
    return false;
  }
  number.isFloat = true;
  number.real = value;
  return true;
}

void Append(std::vector<std::uint8_t>& out, const void* bytes, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  out.insert(out.end(), p, p + size);
}

// A recursive descent parser for one body. Its counters run over the whole file and are not reset
// per object, so one Parser serves one ParseFile call.
class Parser {
public:
  Parser(Lexer& lexer, TemplateSet& templates) : m_lexer(lexer), m_templates(templates) {
    // Each element of an array costs one unit, so empty templates in nested arrays cannot loop
    // for long over a small file.
    m_budget = 16 * static_cast<std::uint64_t>(lexer.Remaining()) + 4096;
  }

  // Reads the body to its end; templates go into the set, data objects into `top`.
  HRESULT ParseFile(std::vector<std::unique_ptr<Node>>& top) {
    for (;;) {
      Token token;
      HRESULT hr = Take(token);
      if (FAILED(hr)) return hr;
      switch (token.kind) {
        case Tok::End:
          return S_OK;
        case Tok::Template:
          hr = ParseTemplate();
          break;
        case Tok::Comma:
        case Tok::Semicolon:
          break;
        case Tok::Name: {
          std::unique_ptr<Node> node;
          hr = ParseObject(token.text, 1, node);
          // `node` is empty after a success when the type has no template; such an object was
          // skipped.
          if (SUCCEEDED(hr) && node) top.push_back(std::move(node));
          break;
        }
        default:
          if (IsPrimitiveKeyword(token.kind)) {
            // A data object of a primitive type has no template: skipped like any such object.
            std::unique_ptr<Node> node;
            // The empty type name makes ParseObject find no template and skip the block, so `node`
            // stays empty and needs no check.
            hr = ParseObject({}, 1, node);
            break;
          }
          return DXFILEERR_PARSEERROR;
      }
      if (FAILED(hr)) return hr;
    }
  }

private:
  static bool IsPrimitiveKeyword(Tok kind) {
    switch (kind) {
      case Tok::Word: case Tok::Dword: case Tok::Float: case Tok::Double: case Tok::Char: case Tok::UChar:
      case Tok::SWord: case Tok::SDword: case Tok::LpStr: case Tok::Unicode: case Tok::CString:
      case Tok::ULongLong:
        return true;
      default:
        return false;
    }
  }

  // The three string keywords share one Prim because they are read and stored alike. Returns false
  // for a token that is no primitive type and leaves `prim` alone.
  static bool PrimitiveOf(Tok kind, Prim& prim) {
    switch (kind) {
      case Tok::Word: prim = Prim::Word; return true;
      case Tok::Dword: prim = Prim::Dword; return true;
      case Tok::Float: prim = Prim::Float; return true;
      case Tok::Double: prim = Prim::Double; return true;
      case Tok::Char: prim = Prim::Char; return true;
      case Tok::UChar: prim = Prim::UChar; return true;
      case Tok::SWord: prim = Prim::SWord; return true;
      case Tok::SDword: prim = Prim::SDword; return true;
      case Tok::ULongLong: prim = Prim::ULongLong; return true;
      case Tok::LpStr: case Tok::Unicode: case Tok::CString: prim = Prim::String; return true;
      default: return false;
    }
  }

  // All token reads of the parser go through here or Peek. Calling the lexer directly would pass
  // over a token that Peek has already fetched and deliver the two out of order.
  HRESULT Take(Token& token) {
    if (m_hasPeek) {
      token = m_peek;
      m_hasPeek = false;
      return S_OK;
    }
    return m_lexer.Next(token);
  }

  // The token stays in m_peek until Take returns it. A caller that has used it clears m_hasPeek
  // instead, as the GUID checks do.
  HRESULT Peek(const Token*& token) {
    if (!m_hasPeek) {
      const HRESULT hr = m_lexer.Next(m_peek);
      if (FAILED(hr)) return hr;
      m_hasPeek = true;
    }
    token = &m_peek;
    return S_OK;
  }

  HRESULT Expect(Tok kind, Token& token) {
    const HRESULT hr = Take(token);
    if (FAILED(hr)) return hr;
    return token.kind == kind ? S_OK : DXFILEERR_PARSEERROR;
  }

  HRESULT Expect(Tok kind) {
    Token token;
    return Expect(kind, token);
  }

  // ---- templates ----

  HRESULT ParseTemplate() {
    Token token;
    HRESULT hr = Expect(Tok::Name, token);
    if (FAILED(hr)) return hr;
    auto declared = std::make_shared<Template>();
    declared->name = std::string(token.text);
    if (FAILED(hr = Expect(Tok::OBrace))) return hr;
    const Token* next = nullptr;
    if (FAILED(hr = Peek(next))) return hr;
    // The GUID is optional here. Any other token stays peeked and becomes the first token of the
    // member loop.
    if (next->kind == Tok::Guid) {
      declared->id = next->guid;
      m_hasPeek = false;
    }
    for (;;) {
      if (FAILED(hr = Take(token))) return hr;
      if (token.kind == Tok::CBrace) break;
      // A restriction list can only be the last thing in a template, so the closing brace must
      // follow it. Without one the template keeps the default, Closed, and takes no child data
      // objects.
      if (token.kind == Tok::OBracket) {
        if (FAILED(hr = ParseRestriction(*declared))) return hr;
        if (FAILED(hr = Expect(Tok::CBrace))) return hr;
        break;
      }
      Member member;
      if (token.kind == Tok::Array) {
        member.array = true;
        if (FAILED(hr = Take(token))) return hr;
      }
      // The member's type may be unknown at this point: its name is looked up when data is read,
      // so a template can mention one declared later.
      if (token.kind == Tok::Name) {
        member.type = Prim::Template;
        member.typeName = std::string(token.text);
      } else if (!PrimitiveOf(token.kind, member.type)) {
        return DXFILEERR_PARSEERROR;
      }
      if (FAILED(hr = Take(token))) return hr;
      if (token.kind == Tok::Name) {
        member.name = std::string(token.text);
        if (FAILED(hr = Take(token))) return hr;
      }
      // One round per dimension: `array FLOAT m[2][3]` collects 2 and 3, which ReadTemplateData
      // multiplies to 6 elements. A bracket after a member not marked as an array fails the
      // semicolon test below.
      while (member.array && token.kind == Tok::OBracket) {
        Dimension dimension;
        if (FAILED(hr = Take(token))) return hr;
        if (token.kind == Tok::Name) {
          // The name is stored unchecked. Whether it matches an earlier member shows only when
          // data is read.
          dimension.member = std::string(token.text);
        } else if (token.kind == Tok::Integer) {
          // A constant size can arrive in three forms: a single integer token, an integer list of
          // one value, or digits as text. Each must fit 32 bits.
          dimension.constant = token.integer;
        } else if (token.kind == Tok::IntegerList && token.count == 1) {
          std::memcpy(&dimension.constant, token.list, 4);
        } else if (token.kind == Tok::Number) {
          Number number;
          if (!ParseNumber(token.text, number) || number.isFloat || number.integer < 0 ||
              number.integer > 0xFFFFFFFFll) {
            return DXFILEERR_PARSEERROR;
          }
          dimension.constant = static_cast<std::uint32_t>(number.integer);
        } else {
          return DXFILEERR_PARSEERROR;
        }
        if (FAILED(hr = Expect(Tok::CBracket))) return hr;
        member.dimensions.push_back(std::move(dimension));
        if (FAILED(hr = Take(token))) return hr;
      }
      if (member.array && member.dimensions.empty()) return DXFILEERR_PARSEERROR;
      if (token.kind != Tok::Semicolon) return DXFILEERR_PARSEERROR;
      declared->members.push_back(std::move(member));
    }
    // Replacing a template of the same name does not disturb nodes already read, because each
    // holds its own shared pointer to the template it was laid out by.
    m_templates.Add(std::move(declared));
    return S_OK;
  }

  // Called after '['. Takes either three dots, of which the first is already in `token`, or names
  // separated by commas, each with an optional GUID. Consumes the ']' as well; an empty pair of
  // brackets is an error.
  HRESULT ParseRestriction(Template& declared) {
    Token token;
    HRESULT hr = Take(token);
    if (FAILED(hr)) return hr;
    if (token.kind == Tok::Dot) {
      for (int i = 0; i < 2; ++i) {
        if (FAILED(hr = Expect(Tok::Dot))) return hr;
      }
      declared.restriction = Restriction::Open;
      return Expect(Tok::CBracket);
    }
    declared.restriction = Restriction::Listed;
    for (;;) {
      if (token.kind != Tok::Name) return DXFILEERR_PARSEERROR;
      AllowedType allowed;
      allowed.name = std::string(token.text);
      if (FAILED(hr = Take(token))) return hr;
      if (token.kind == Tok::Guid) {
        allowed.id = token.guid;
        allowed.hasId = true;
        if (FAILED(hr = Take(token))) return hr;
      }
      declared.allowed.push_back(std::move(allowed));
      if (token.kind == Tok::CBracket) return S_OK;
      if (token.kind != Tok::Comma) return DXFILEERR_PARSEERROR;
      if (FAILED(hr = Take(token))) return hr;
    }
  }

  // ---- data ----

  static bool Allows(const Template& parent, const Template& child) {
    switch (parent.restriction) {
      case Restriction::Open:
        return true;
      case Restriction::Closed:
        return false;
      case Restriction::Listed:
        return std::any_of(parent.allowed.begin(), parent.allowed.end(), [&](const AllowedType& allowed) {
          return allowed.hasId && allowed.id != GUID_NULL ? allowed.id == child.id : SameName(allowed.name, child.name);
        });
    }
    return false;
  }

  // After the type identifier: [name] [guid] '{' [guid] members children '}'. A type without a
  // template leaves `node` empty and is skipped with its children.
  HRESULT ParseObject(std::string_view typeName, int depth, std::unique_ptr<Node>& node) {
    // Top-level objects have depth 1. The limit keeps nested input from exhausting the stack, here
    // and in Index, which later recurses over the same tree.
    if (depth > kMaxNesting) return DXFILEERR_PARSEERROR;
    auto made = std::make_unique<Node>();
    Token token;
    HRESULT hr = Take(token);
    if (FAILED(hr)) return hr;
    // Some exporters write names that read as numbers ("Frame 01"); here they can only be names.
    if (token.kind == Tok::Name || token.kind == Tok::Number) {
      made->name = std::string(token.text);
      if (FAILED(hr = Take(token))) return hr;
    }
    if (token.kind == Tok::Guid) {
      made->id = token.guid;
      made->hasId = true;
      if (FAILED(hr = Take(token))) return hr;
    }
    if (token.kind != Tok::OBrace) return DXFILEERR_PARSEERROR;
    const Token* next = nullptr;
    if (FAILED(hr = Peek(next))) return hr;
    // A GUID inside the braces replaces one given before them.
    if (next->kind == Tok::Guid) {
      made->id = next->guid;
      made->hasId = true;
      m_hasPeek = false;
    }
    // The node takes a shared pointer, not a plain one: its member spans view names inside the
    // template, which must live on if a later declaration replaces it in the set.
    made->type = typeName.empty() ? nullptr : m_templates.FindShared(typeName);
    if (!made->type) return SkipBlock();
    if (!Charge(sizeof(Node) + 2 * made->name.size() + 64)) return DXFILEERR_BADALLOC;

    // List values belong to one object's members. Whatever a list holds beyond them is dropped
    // after the read, so that it cannot leak into the first member of a child.
    m_pending = {};
    if (FAILED(hr = ReadTemplateData(*made->type, 0, *made, true))) return hr;
    m_pending = {};

    for (;;) {
      if (FAILED(hr = Take(token))) return hr;
      switch (token.kind) {
        case Tok::CBrace:
          node = std::move(made);
          return S_OK;
        case Tok::Comma:
        case Tok::Semicolon:
          break;
        // A brace where a type name could stand opens a reference such as `{ Material1 }`. It
        // needs a name, a GUID or both. Its target is not looked up here, since it may come later
        // in the file, and so the parent's restriction is not applied to it.
        case Tok::OBrace: {
          auto reference = std::make_unique<Node>();
          reference->kind = Node::Kind::Reference;
          if (FAILED(hr = Take(token))) return hr;
          if (token.kind == Tok::Name || token.kind == Tok::Number) {
            reference->name = std::string(token.text);
            if (FAILED(hr = Take(token))) return hr;
          }
          if (token.kind == Tok::Guid) {
            reference->id = token.guid;
            reference->hasId = true;
            if (FAILED(hr = Take(token))) return hr;
          }
          if (token.kind != Tok::CBrace || (reference->name.empty() && !reference->hasId)) {
            return DXFILEERR_PARSEERROR;
          }
          if (!Charge(sizeof(Node) + reference->name.size() + 16)) return DXFILEERR_BADALLOC;
          made->children.push_back(std::move(reference));
          break;
        }
        case Tok::Name: {
          std::unique_ptr<Node> child;
          if (FAILED(hr = ParseObject(token.text, depth + 1, child))) return hr;
          if (child) {
            // The type check follows the child's parse, and a refused child fails the whole
            // object. Skipped children have no type to check and are passed over.
            if (!Allows(*made->type, *child->type)) return DXFILEERR_PARSEERROR;
            made->children.push_back(std::move(child));
          }
          break;
        }
        default:
          if (IsPrimitiveKeyword(token.kind)) {
            std::unique_ptr<Node> child;
            if (FAILED(hr = ParseObject({}, depth + 1, child))) return hr;
            break;
          }
          return DXFILEERR_PARSEERROR;
      }
    }
  }

  // After '{': everything up to the matching '}'. Counts braces without recursion.
  HRESULT SkipBlock() {
    std::size_t open = 1;
    while (open > 0) {
      Token token;
      const HRESULT hr = Take(token);
      if (FAILED(hr)) return hr;
      // The file ended before the matching brace.
      if (token.kind == Tok::End) return DXFILEERR_PARSEERROR;
      if (token.kind == Tok::OBrace) ++open;
      if (token.kind == Tok::CBrace) --open;
    }
    return S_OK;
  }

  // Appends the values of one template instance to node.data in member order, without padding: a
  // WORD followed by a DWORD lies at offsets 0 and 2. Recurses for members that are templates.
  // `record` is true only for the object's own template, so spans describe its direct members and
  // not those nested in them.
  HRESULT ReadTemplateData(const Template& declared, int level, Node& node, bool record) {
    if (level > kMaxNesting) return DXFILEERR_PARSEERROR;
    // Integer members read so far in this instance, for the array sizes that name them.
    std::vector<std::pair<std::string_view, std::uint64_t>> scalars;
    for (const Member& member : declared.members) {
      const std::size_t start = node.data.size();
      std::uint64_t count = 1;
      if (member.array) {
        // With nVertices read as 3, `v[nVertices]` gives 3 elements. A size of 0 is valid and
        // makes the loop below read nothing.
        for (const Dimension& dimension : member.dimensions) {
          std::uint64_t size = dimension.constant;
          if (!dimension.member.empty()) {
            // Searches from the back, so the nearest earlier member wins if a name repeats. Only
            // members of this instance count, not those of an enclosing template.
            auto found = std::find_if(scalars.rbegin(), scalars.rend(),
                                      [&](const auto& scalar) { return scalar.first == dimension.member; });
            if (found == scalars.rend()) return DXFILEERR_PARSEERROR;
            size = found->second;
          }
          count *= size;
          if (count > 0xFFFFFFFFull) return DXFILEERR_PARSEERROR;
        }
      }
      const Template* element = nullptr;
      if (member.type == Prim::Template) {
        element = m_templates.Find(member.typeName);
        if (element == nullptr) return DXFILEERR_PARSEERROR;
      }
      // An element that reads at least one value needs at least one byte (or listed value) of
      // what remains; elements that read nothing are bounded by the budget instead.
      if (count > m_lexer.Remaining() + m_pending.count && (element == nullptr || ReadsValues(*element, 0))) {
        return DXFILEERR_PARSEERROR;
      }
      std::uint64_t value = 0;
      for (std::uint64_t i = 0; i < count; ++i) {
        // Every value and nested instance pays here, single members included.
        if (m_budget == 0) return DXFILEERR_PARSEERROR;
        --m_budget;
        const HRESULT hr =
            element != nullptr ? ReadTemplateData(*element, level + 1, node, false) : ReadPrimitive(member.type, node, value);
        if (FAILED(hr)) return hr;
      }
      // Arrays, strings and nested templates have no single number to serve as a size, so they are
      // left out.
      if (!member.array && element == nullptr && member.type != Prim::String && !member.name.empty()) {
        scalars.emplace_back(member.name, value);
      }
      // For `DWORD n; array FLOAT v[n];` with n = 3 the spans are offset 0, size 4 and offset 4,
      // size 12.
      if (record) {
        const std::size_t size = node.data.size() - start;
        node.members.push_back({member.name, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(size)});
      }
    }
    return S_OK;
  }

  // Whether every instance of the template reads at least one value.
  bool ReadsValues(const Template& declared, int level) const {
    if (level > kMaxNesting) return false;
    for (const Member& member : declared.members) {
      if (member.array) continue;
      if (member.type != Prim::Template) return true;
      const Template* inner = m_templates.Find(member.typeName);
      if (inner != nullptr && ReadsValues(*inner, level + 1)) return true;
    }
    return false;
  }

  // Reads one value, converts it to the member's width and appends it. `value` receives the number
  // for use as an array size; strings leave it unchanged.
  HRESULT ReadPrimitive(Prim type, Node& node, std::uint64_t& value) {
    if (type == Prim::String) {
      std::string_view text;
      const HRESULT hr = NextString(text);
      if (FAILED(hr)) return hr;
      if (!Charge(sizeof(std::string) + text.size() + 48)) return DXFILEERR_BADALLOC;
      // `data` stores the address of the characters, so the string must never move. A forward_list
      // keeps its elements in place as it grows, while a vector would relocate them. The copy also
      // frees the node from the lexer's text.
      node.strings.emplace_front(text);
      const char* pointer = node.strings.front().c_str();
      // The pointer has the platform's own width, so the offsets of later members depend on it: 8
      // bytes on a 64-bit system.
      Append(node.data, &pointer, sizeof pointer);
      return S_OK;
    }
    Number number;
    const HRESULT hr = NextNumber(number);
    if (FAILED(hr)) return hr;
    // Eight bytes is the widest number, so narrower ones are charged more than they use.
    if (!Charge(8)) return DXFILEERR_BADALLOC;
    const std::int64_t integer = number.AsInteger();
    value = static_cast<std::uint64_t>(integer);
    switch (type) {
      case Prim::Word:
      case Prim::SWord: {
        const auto v = static_cast<std::uint16_t>(integer);
        Append(node.data, &v, 2);
        // The stored, narrowed number also serves as the size, so both agree: 65537 read into a
        // WORD is stored as 1 and sizes an array as 1.
        value = v;
        break;
      }
      case Prim::Dword:
      case Prim::SDword: {
        const auto v = static_cast<std::uint32_t>(integer);
        Append(node.data, &v, 4);
        value = v;
        break;
      }
      case Prim::Char:
      case Prim::UChar: {
        const auto v = static_cast<std::uint8_t>(integer);
        Append(node.data, &v, 1);
        value = v;
        break;
      }
      case Prim::ULongLong: {
        const auto v = static_cast<std::uint64_t>(integer);
        Append(node.data, &v, 8);
        break;
      }
      case Prim::Float: {
        const float v = number.AsFloat();
        Append(node.data, &v, 4);
        break;
      }
      case Prim::Double: {
        const double v = number.AsReal();
        Append(node.data, &v, 8);
        break;
      }
      default:
        return DXFILEERR_PARSEERROR;
    }
    return S_OK;
  }

  // Values come from the list in progress first, then from new tokens. One list can feed several
  // members, and one array can draw on several lists. Commas and semicolons are skipped wherever
  // they stand, so their exact placement is not checked.
  HRESULT NextNumber(Number& number) {
    for (;;) {
      if (m_pending.count > 0) {
        if (m_pending.isFloat) {
          number.isFloat = true;
          // Float lists hold 8-byte or 4-byte values, as the lexer reports for the file. They are
          // copied with memcpy because the bytes need not be aligned.
          if (m_lexer.FloatSize() == 8) {
            std::memcpy(&number.real, m_pending.data, 8);
          } else {
            float f = 0;
            std::memcpy(&f, m_pending.data, 4);
            number.real = f;
          }
          m_pending.data += m_lexer.FloatSize();
        } else {
          std::uint32_t v = 0;
          std::memcpy(&v, m_pending.data, 4);
          number.isFloat = false;
          number.integer = v;
          m_pending.data += 4;
        }
        --m_pending.count;
        return S_OK;
      }
      Token token;
      const HRESULT hr = Take(token);
      if (FAILED(hr)) return hr;
      switch (token.kind) {
        case Tok::Comma:
        case Tok::Semicolon:
          continue;
        case Tok::IntegerList:
        case Tok::FloatList:
          // Only the position is noted; the next round takes the first value. An empty list leaves
          // the count at 0 and the loop moves on to the next token.
          m_pending.data = token.list;
          m_pending.count = token.count;
          m_pending.isFloat = token.kind == Tok::FloatList;
          continue;
        case Tok::Integer:
          number.isFloat = false;
          number.integer = token.integer;
          return S_OK;
        case Tok::Number:
          return ParseNumber(token.text, number) ? S_OK : DXFILEERR_PARSEERROR;
        default:
          return DXFILEERR_PARSEERROR;
      }
    }
  }

  // A string cannot come out of a number list, so unread list values mean that the data does not
  // fit the template.
  HRESULT NextString(std::string_view& text) {
    if (m_pending.count > 0) return DXFILEERR_PARSEERROR;
    for (;;) {
      Token token;
      const HRESULT hr = Take(token);
      if (FAILED(hr)) return hr;
      if (token.kind == Tok::Comma || token.kind == Tok::Semicolon) continue;
      if (token.kind != Tok::String) return DXFILEERR_PARSEERROR;
      // The text ends at an embedded NUL, as the delivered C string would.
      text = token.text.substr(0, token.text.find('\0'));
      return S_OK;
    }
  }

  // Adds to a running total that is never lowered. It is called before the memory is taken, so
  // that a small file cannot grow into a huge tree.
  [[nodiscard]] bool Charge(std::uint64_t bytes) {
    m_charged += bytes;
    return m_charged <= kMaxParsedBytes;
  }

  // The unread rest of a number list: `data` moves forward and `count` drops with each value. The
  // bytes are not owned and must outlast the read.
  struct Pending {
    const std::uint8_t* data = nullptr;
    std::uint32_t count = 0;
    bool isFloat = false;
  };

  Lexer& m_lexer;
  TemplateSet& m_templates;
  Token m_peek;
  bool m_hasPeek = false;
  Pending m_pending;
  std::uint64_t m_budget = 0;
  std::uint64_t m_charged = 0;
};

// Visits parents before children. emplace keeps the existing entry, so the first object in file
// order wins when a name or GUID repeats. References are left out, so one can never resolve to
// another.
void Index(Document& document, const Node& node) {
  if (node.kind != Node::Kind::Data) return;
  if (!node.name.empty()) document.byName.emplace(node.name, &node);
  if (node.hasId) document.byId.emplace(node.id, &node);
  for (const auto& child : node.children) Index(document, *child);
}

}  // namespace

const Template* TemplateSet::Find(std::string_view name) const {
  const auto found = m_byName.find(Lower(name));
  return found == m_byName.end() ? nullptr : found->second.get();
}

// For callers that keep the template beyond the next Add; the plain pointer from Find may dangle
// once a declaration of the same name replaces it.
TemplatePtr TemplateSet::FindShared(std::string_view name) const {
  const auto found = m_byName.find(Lower(name));
  return found == m_byName.end() ? nullptr : found->second;
}

void TemplateSet::Add(TemplatePtr declared) {
  // The key is made before `declared` is moved from, since the name lives in the template.
  std::string key = Lower(declared->name);
  m_byName[std::move(key)] = std::move(declared);
}

// A name takes precedence: the GUID is used only if there is no name. Unlike template names,
// object names must match in case. Returns null when nothing matches.
const Node* Document::Resolve(const Node& reference) const {
  if (!reference.name.empty()) {
    const auto found = byName.find(reference.name);
    return found == byName.end() ? nullptr : found->second;
  }
  const auto found = byId.find(reference.id);
  return found == byId.end() ? nullptr : found->second;
}

namespace {

// Used for both template files and documents. On failure the document keeps what was parsed up to
// then, and the caller decides whether to use it.
HRESULT Parse(std::span<const std::uint8_t> file, Document& document) {
  Header header;
  HRESULT hr = ReadHeader(file, header);
  if (FAILED(hr)) return hr;
  std::vector<std::uint8_t> inflated;
  // Skips the 16-byte header. subspan requires that many bytes, so the header must be read first.
  std::span<const std::uint8_t> body = file.subspan(16);
  if (header.compressed) {
    // InflateBody takes the whole file, header included. `inflated` is declared out here because
    // `body` views it until parsing ends.
    if (FAILED(hr = InflateBody(file, inflated))) return hr;
    body = inflated;
  }
  Lexer lexer(body, header.binary, header.doubles);
  Parser parser(lexer, document.templates);
  return parser.ParseFile(document.top);
}

}  // namespace

// Works on a copy of the set, which is cheap because the templates themselves are shared. Data
// objects in the file are parsed too and then dropped, so an error in one of them also rejects the
// templates.
HRESULT LoadTemplates(std::span<const std::uint8_t> file, TemplateSet& templates) {
  Document document;
  document.templates = templates;
  const HRESULT hr = Parse(file, document);
  if (FAILED(hr)) return hr;
  templates = std::move(document.templates);
  return S_OK;
}

HRESULT LoadDocument(std::span<const std::uint8_t> file, const TemplateSet& templates,
                     std::shared_ptr<Document>& document) {
  auto made = std::make_shared<Document>();
  made->templates = templates;
  const HRESULT hr = Parse(file, *made);
  if (FAILED(hr)) {
    // With two good objects before a broken third, the load succeeds, and the error waits in the
    // document until both are delivered. `document` is left untouched if the load fails.
    if (made->top.empty()) return hr;
    made->error = hr;
  }
  // The maps hold plain pointers to nodes owned through unique_ptr, so the addresses hold for as
  // long as the Document does.
  for (const auto& node : made->top) Index(*made, *node);
  document = std::move(made);
  return S_OK;
}

}  // namespace plat::xfile
