#include "core/xml_parser.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <type_traits>
#include <vector>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLRecognizer.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DeclHandler.hpp>
#include <xercesc/sax2/LexicalHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLMsgLoader.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "platform/base/sanitizers.h"
#if defined(VEK_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif
#include "platform/fs/fs.h"
#include "platform/text/convert.h"

namespace {

using namespace xercesc;

bool g_libraryReady = false;

// The library's initialisation is not thread-safe and its counted termination would pull the
// library from under a parse on another thread, so it is started once and stays up.
bool StartLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      XMLPlatformUtils::Initialize("en_US");
      g_libraryReady = true;
    } catch (...) {
    }
  });
  return g_libraryReady;
}

// The library's text for a document past the expansion limit; the error reaches the handler
// only as text, so this is how it is told from other fatal errors.
const std::u16string& ExpansionLimitMessage() {
  static const std::u16string message = [] {
    std::u16string text;
    std::unique_ptr<XMLMsgLoader> loader(XMLPlatformUtils::loadMsgSet(XMLUni::fgXMLErrDomain));
    XMLCh limit[32] = {};
    XMLCh buffer[1024] = {};
    if (!loader) return text;
    XMLString::binToText(kXMLEntityExpansionLimit, limit, 31, 10);
    if (loader->loadMsg(XMLErrs::EntityExpansionLimitExceeded, buffer, 1023, limit, nullptr, nullptr, nullptr))
      text = buffer;
    return text;
  }();
  return message;
}

// The library as packaged here gives up the entity record it makes for an external DTD subset
// (the price of closing a use-after-free in that path): it is made right after the resolver
// answers, before the subset is entered. Its stack runs through the library's code, which keeps
// no frame pointers, so the leak checker's fast unwinding seldom reaches a frame a suppression
// could name; instead the checker does not watch the allocations of that one step.
class LibraryLeakPause {
public:
  LibraryLeakPause() = default;
  LibraryLeakPause(const LibraryLeakPause&) = delete;
  LibraryLeakPause& operator=(const LibraryLeakPause&) = delete;
  ~LibraryLeakPause() { End(); }
  void Begin() {
#if defined(VEK_ADDRESS_SANITIZER)
    if (!m_paused) __lsan_disable();
#endif
    m_paused = true;
  }
  void End() {
#if defined(VEK_ADDRESS_SANITIZER)
    if (m_paused) __lsan_enable();
#endif
    m_paused = false;
  }

private:
  bool m_paused = false;
};

// Thrown past the library when the expansion limit is reached: the parse ends there.
struct ExpansionLimitReached {
  std::u16string message;
  int line = 0;
  int column = 0;
};

// A code unit of an XML name: ASCII name characters, and every unit of a non-ASCII character.
template <typename Unit>
bool IsNameUnit(Unit unit) {
  const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-' || c == '.';
}

// The characters the internal entities of a document would produce where they are referenced.
// The library only counts the references, so one large entity referenced often enough passes
// its limit; this adds up the text each reference expands to, nested references included.
class ExpansionMeter {
public:
  void Declare(const XMLCh* name, const XMLCh* value) {
    if (!name || !value || name[0] == u'%') return;  // parameter entities live in the DTD alone
    m_values.emplace(std::u16string(name), std::u16string(value));  // the first declaration counts
  }
  bool Empty() const { return m_values.empty(); }

  // A general entity declared in the document as written.
  void DeclareWritten(std::string_view name, std::string_view value) {
    m_values.emplace(plat::WideToUtf16(plat::Utf8ToWide(name)), plat::WideToUtf16(plat::Utf8ToWide(value)));
  }

  // The characters the references in `text` produce, stopping once past `limit`.
  std::uint64_t Measure(std::string_view text, std::uint64_t limit) {
    m_limit = limit;
    std::uint64_t total = 0;
    ForEachReference(text, [&](const std::u16string& name) { total = Add(total, Expanded(name)); });
    return total;
  }

private:
  std::uint64_t Add(std::uint64_t a, std::uint64_t b) const { return std::min(a + b, m_limit + 1); }
  static std::size_t SkipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    return at;
  }

  template <typename Text, typename Visit>
  static std::size_t ForEachReference(const Text& text, Visit visit) {
    std::size_t referenceLength = 0;
    for (std::size_t at = text.find('&'); at != Text::npos; at = text.find('&', at + 1)) {
      std::size_t end = at + 1;
      while (end < text.size() && IsNameUnit(text[end])) ++end;
      if (end == at + 1 || end >= text.size() || text[end] != ';') continue;
      const auto name = text.substr(at + 1, end - at - 1);
      if constexpr (std::is_same_v<Text, std::string_view>)
        visit(plat::WideToUtf16(plat::Utf8ToWide(name)));
      else
        visit(std::u16string(name));
      referenceLength += end + 1 - at;
    }
    return referenceLength;
  }

  std::uint64_t Expanded(const std::u16string& name) {
    const auto value = m_values.find(name);
    if (value == m_values.end()) return 1;  // a predefined entity, or one the library rejects
    if (const auto known = m_expanded.find(name); known != m_expanded.end()) return known->second;
    // A reference to itself is the library's error to report; here it just counts as too much.
    if (!m_open.insert(name).second) return m_limit + 1;
    std::uint64_t nested = 0;
    const std::size_t references =
        ForEachReference(value->second, [&](const std::u16string& inner) { nested = Add(nested, Expanded(inner)); });
    m_open.erase(name);
    return m_expanded[name] = Add(value->second.size() - references, nested);
  }

  std::map<std::u16string, std::u16string> m_values;
  std::map<std::u16string, std::uint64_t> m_expanded;
  std::set<std::u16string> m_open;
  std::uint64_t m_limit = 0;
};

// The internal subset of a document as the library will read it, before it reads it: the library
// expands the references in attribute defaults while it reads the DTD, before it reports the
// declarations. Declarations may come as written or out of parameter entities, whose values (like
// those of general entities) have their character references decoded when declared, so that
// "&#60;!ENTITY" declares an entity once the parameter entity is referenced. The characters the
// parameter entities and the defaults' references produce count against the limit together.
class WrittenSubset {
public:
  WrittenSubset(ExpansionMeter& meter, std::uint64_t limit) : m_meter(meter), m_limit(limit) {}

  // Where in `document` its internal subset goes past the limit, or npos.
  std::size_t FindPast(std::string_view document) {
    const std::size_t doctype = document.find("<!DOCTYPE");
    if (doctype == std::string_view::npos) return std::string_view::npos;
    std::size_t at = doctype + 9;
    // The subset opens after the external identifier, whose quoted parts may hold anything.
    while (at < document.size() && document[at] != '[' && document[at] != '>') {
      if (document[at] == '"' || document[at] == '\'') {
        at = document.find(document[at], at + 1);
        if (at == std::string_view::npos) return std::string_view::npos;
      }
      ++at;
    }
    if (at >= document.size() || document[at] != '[') return std::string_view::npos;
    std::size_t past = std::string_view::npos;
    (void)Scan(document, at + 1, 0, &past);
    return past;
  }

private:
  static constexpr int kMaxDepth = 64;

  // Reads declarations from `at` to the end of `text` or the subset's `]`; false once past the
  // limit, `past` (on the outermost text) set to where the declaration that went past starts.
  bool Scan(std::string_view text, std::size_t at, int depth, std::size_t* past) {
    while (at < text.size()) {
      const std::string_view rest = text.substr(at);
      const std::size_t start = at;
      if (rest.starts_with("<!--")) {
        at = Find(text, "-->", at + 4);
      } else if (rest.starts_with("<?")) {
        at = Find(text, "?>", at + 2);
      } else if (rest.starts_with("<!ENTITY")) {
        at = Entity(text, at + 8, depth);
      } else if (rest.starts_with("<!ATTLIST")) {
        at = AttributeList(text, at + 9);
      } else if (rest.starts_with("<!")) {
        at = SkipDeclaration(text, at + 2);
      } else if (text[at] == '%') {
        at = ParameterReference(text, at, depth);
      } else if (text[at] == ']' && depth == 0) {
        return true;
      } else {
        ++at;
      }
      if (m_total > m_limit) {
        if (past) *past = start;
        return false;
      }
    }
    return true;
  }

  static std::size_t Find(std::string_view text, std::string_view what, std::size_t from) {
    const std::size_t found = text.find(what, from);
    return found == std::string_view::npos ? text.size() : found + what.size();
  }
  static std::size_t SkipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    return at;
  }
  static std::size_t SkipName(std::string_view text, std::size_t at) {
    while (at < text.size() && IsNameUnit(text[at])) ++at;
    return at;
  }
  // Past the `>` that ends a declaration, quoted literals read whole.
  static std::size_t SkipDeclaration(std::string_view text, std::size_t at) {
    for (; at < text.size() && text[at] != '>'; ++at)
      if (text[at] == '"' || text[at] == '\'') {
        at = text.find(text[at], at + 1);
        if (at == std::string_view::npos) return text.size();
      }
    return std::min(at + 1, text.size());
  }

  std::size_t Entity(std::string_view text, std::size_t at, int depth) {
    at = SkipSpace(text, at);
    const bool parameter = at + 1 < text.size() && text[at] == '%' && SkipSpace(text, at + 1) > at + 1;
    if (parameter) at = SkipSpace(text, at + 1);
    const std::size_t nameStart = at;
    at = SkipName(text, at);
    const std::string_view name = text.substr(nameStart, at - nameStart);
    at = SkipSpace(text, at);
    if (name.empty() || at >= text.size() || (text[at] != '"' && text[at] != '\''))
      return SkipDeclaration(text, at);
    const std::size_t end = text.find(text[at], at + 1);
    if (end == std::string_view::npos) return text.size();
    const std::string value = Decode(text.substr(at + 1, end - at - 1), depth);
    if (parameter)
      m_parameters.emplace(name, value);  // the first declaration counts
    else
      m_meter.DeclareWritten(name, value);
    return SkipDeclaration(text, end + 1);
  }

  std::size_t AttributeList(std::string_view text, std::size_t at) {
    for (; at < text.size() && text[at] != '>'; ++at) {
      if (text[at] != '"' && text[at] != '\'') continue;
      const std::size_t end = text.find(text[at], at + 1);
      if (end == std::string_view::npos) return text.size();
      Add(m_meter.Measure(text.substr(at + 1, end - at - 1), m_limit));
      if (m_total > m_limit) return end + 1;
      at = end;
    }
    return std::min(at + 1, text.size());
  }

  // `%name;` between declarations: its value is read as declarations where it stands.
  std::size_t ParameterReference(std::string_view text, std::size_t at, int depth) {
    const std::size_t end = SkipName(text, at + 1);
    if (end == at + 1 || end >= text.size() || text[end] != ';') return at + 1;
    const std::string name(text.substr(at + 1, end - at - 1));
    const auto value = m_parameters.find(name);
    if (value == m_parameters.end()) return end + 1;
    // A reference to itself is the library's error to report; here it just counts as too much.
    if (depth >= kMaxDepth || !m_open.insert(name).second) {
      m_total = m_limit + 1;
      return end + 1;
    }
    Add(value->second.size());
    if (m_total <= m_limit) (void)Scan(value->second, 0, depth + 1, nullptr);
    m_open.erase(name);
    return end + 1;
  }

  // An entity's literal as its value is kept: character references decoded, parameter entities
  // put in (counted as they are).
  std::string Decode(std::string_view literal, int depth) {
    std::string value;
    for (std::size_t at = 0; at < literal.size() && m_total <= m_limit;) {
      if (literal[at] == '&' && at + 2 < literal.size() && literal[at + 1] == '#') {
        const bool hex = literal[at + 2] == 'x';
        const std::size_t digits = at + (hex ? 3 : 2);
        const std::size_t end = literal.find(';', digits);
        std::uint32_t code = 0;
        bool ok = end != std::string_view::npos && end > digits && end - digits <= 8;
        for (std::size_t i = digits; ok && i < end; ++i) {
          const char c = literal[i];
          const int digit = c >= '0' && c <= '9'                ? c - '0'
                            : hex && c >= 'a' && c <= 'f'       ? c - 'a' + 10
                            : hex && c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                                                : -1;
          ok = digit >= 0;
          code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        }
        if (ok && code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
          value += plat::WideToUtf8(std::wstring(1, static_cast<wchar_t>(code)));
          at = end + 1;
          continue;
        }
      } else if (literal[at] == '%') {
        const std::size_t end = SkipName(literal, at + 1);
        if (end > at + 1 && end < literal.size() && literal[end] == ';') {
          const auto known = m_parameters.find(std::string(literal.substr(at + 1, end - at - 1)));
          if (known != m_parameters.end() && depth < kMaxDepth) {
            Add(known->second.size());
            if (m_total <= m_limit) value += known->second;
            at = end + 1;
            continue;
          }
        }
      }
      value += literal[at++];
    }
    return value;
  }

  void Add(std::uint64_t characters) { m_total = std::min(m_total + characters, m_limit + 1); }

  ExpansionMeter& m_meter;
  const std::uint64_t m_limit;
  std::uint64_t m_total = 0;
  std::map<std::string, std::string, std::less<>> m_parameters;
  std::set<std::string> m_open;
};

// The encoding the library reads a document in: UTF-16 and UCS-4 by their first bytes (their
// byte order is there, whatever the declaration says), any other by the name its declaration
// gives, else by the family its first bytes show.
struct DocumentEncoding {
  XMLRecognizer::Encodings family;
  std::u16string declared;

  bool IsUtf8() const {
    if (declared.empty()) return family == XMLRecognizer::UTF_8 || family == XMLRecognizer::US_ASCII;
    std::u16string name = declared;
    for (auto& c : name) c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c);
    return name == u"UTF-8" || name == u"UTF8" || name == u"US-ASCII" || name == u"ASCII";
  }
  XMLTranscoder* MakeTranscoder(XMLSize_t block) const {
    XMLTransService::Codes code;
    return declared.empty() ? XMLPlatformUtils::fgTransService->makeNewTranscoderFor(family, code, block)
                            : XMLPlatformUtils::fgTransService->makeNewTranscoderFor(declared.c_str(), code, block);
  }
};

DocumentEncoding EncodingOf(std::string_view raw) {
  const auto* bytes = reinterpret_cast<const XMLByte*>(raw.data());
  DocumentEncoding encoding{XMLRecognizer::basicEncodingProbe(bytes, raw.size()), {}};
  if (encoding.family != XMLRecognizer::UTF_8 && encoding.family != XMLRecognizer::US_ASCII &&
      encoding.family != XMLRecognizer::EBCDIC)
    return encoding;
  std::u16string head;
  if (encoding.family == XMLRecognizer::EBCDIC) {
    const std::unique_ptr<XMLTranscoder> transcoder(encoding.MakeTranscoder(256));
    if (!transcoder) return encoding;
    XMLCh chunk[256];
    unsigned char sizes[256];
    XMLSize_t eaten = 0;
    try {
      head.assign(chunk, transcoder->transcodeFrom(bytes, std::min<std::size_t>(raw.size(), 256), chunk, 256, eaten, sizes));
    } catch (...) {
    }
  } else {
    const std::string_view text = raw.starts_with("\xEF\xBB\xBF") ? raw.substr(3) : raw;
    for (const char c : text.substr(0, 256)) head += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
  if (!head.starts_with(u"<?xml")) return encoding;
  const std::size_t declEnd = head.find(u"?>");
  const std::size_t key = head.substr(0, declEnd).find(u"encoding");
  if (key == std::u16string::npos) return encoding;
  const std::size_t open = head.find_first_of(u"\"'", key);
  if (open == std::u16string::npos || open > declEnd) return encoding;
  const std::size_t close = head.find(head[open], open + 1);
  if (close == std::u16string::npos || close > declEnd) return encoding;
  encoding.declared = head.substr(open + 1, close - open - 1);
  return encoding;
}

// `raw` as UTF-8, decoded with the library's own transcoder; as far as it decodes.
std::string DecodedAsUtf8(std::string_view raw, const DocumentEncoding& encoding) {
  constexpr XMLSize_t kBlock = 16 * 1024;
  const std::unique_ptr<XMLTranscoder> transcoder(encoding.MakeTranscoder(kBlock));
  if (!transcoder) return std::string(raw);  // the library refuses the document itself
  std::u16string text;
  std::vector<XMLCh> chunk(kBlock);
  std::vector<unsigned char> sizes(kBlock);
  for (std::size_t at = 0; at < raw.size();) {
    XMLSize_t eaten = 0;
    try {
      text.append(chunk.data(),
                  transcoder->transcodeFrom(reinterpret_cast<const XMLByte*>(raw.data()) + at, raw.size() - at,
                                            chunk.data(), kBlock, eaten, sizes.data()));
    } catch (...) {
      break;  // the library ends its parse there too
    }
    if (eaten == 0) break;
    at += eaten;
  }
  if (text.starts_with(u'\uFEFF')) text.erase(0, 1);
  return plat::WideToUtf8(plat::Utf16ToWide(text));
}

// Answers every external resource with an empty text and routes the library's errors to the
// handler, holding back validity errors once the grammar lost an external part. The expansion
// limits end the parse whatever the handler does with fatal errors.
class ParseGuard : public EntityResolver, public ErrorHandler, public DeclHandler, public LexicalHandler {
public:
  // `text` is the document, or null when it is read from `path` (only when it declares entities).
  ParseGuard(ErrorHandler* target, const std::string* text, const CString& path)
      : m_target(target), m_text(text), m_path(path) {}
  void SetReader(SAX2XMLReader* reader) { m_reader = reader; }

  void internalEntityDecl(const XMLCh* const name, const XMLCh* const value) override {
    m_leakPause.End();
    m_meter.Declare(name, value);
  }
  void elementDecl(const XMLCh* const, const XMLCh* const) override { m_leakPause.End(); }
  void attributeDecl(const XMLCh* const, const XMLCh* const, const XMLCh* const, const XMLCh* const,
                     const XMLCh* const) override {
    m_leakPause.End();
  }
  void externalEntityDecl(const XMLCh* const, const XMLCh* const, const XMLCh* const) override { m_leakPause.End(); }

  // The library expands the references in attribute defaults and parameter entities while it
  // reads the DTD, before it reports the declarations: those are measured first.
  void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    std::string read;
    const std::string* text = Text(read);
    // Every entity, however its declaration is built, starts with one declared as written.
    if (!text || text->find("<!ENTITY") == std::string::npos) return;
    ExpansionMeter written;
    const std::uint64_t limit = LimitFor(*text);
    const std::size_t at = WrittenSubset(written, limit).FindPast(*text);
    if (at != std::string::npos) Refuse(*text, at, limit);
  }

  // Every declaration is known once the DTD ends and no reference has been expanded yet.
  void endDTD() override {
    m_leakPause.End();
    if (m_meter.Empty()) return;
    std::size_t from = 0;
    try {
      from = static_cast<std::size_t>(m_reader ? m_reader->getSrcOffset() : 0);
    } catch (...) {
    }
    std::string read;
    const std::string* text = Text(read, &from);
    if (!text) return;
    from = std::min(from, text->size());
    const std::uint64_t limit = LimitFor(*text);
    if (m_meter.Measure(std::string_view(*text).substr(from), limit) > limit) Refuse(*text, from, limit);
  }
  void comment(const XMLCh* const, const XMLSize_t) override { m_leakPause.End(); }
  void endCDATA() override { m_leakPause.End(); }
  void endEntity(const XMLCh* const) override { m_leakPause.End(); }
  void startCDATA() override { m_leakPause.End(); }
  void startEntity(const XMLCh* const) override { m_leakPause.End(); }

  InputSource* resolveEntity(const XMLCh* const, const XMLCh* const systemId) override {
    static const XMLByte kNothing[1] = {0};
    m_answeredEmpty = true;
    auto* source = new MemBufInputSource(kNothing, 0, systemId ? systemId : u"", false);
    m_leakPause.Begin();  // until the library reports anything more, or the parse ends
    return source;
  }

  void warning(const SAXParseException& exc) override {
    m_leakPause.End();
    if (m_target) m_target->warning(exc);
  }
  void error(const SAXParseException& exc) override {
    m_leakPause.End();
    if (m_target && !m_answeredEmpty) m_target->error(exc);
  }
  void fatalError(const SAXParseException& exc) override {
    m_leakPause.End();
    if (m_target) m_target->fatalError(exc);
    const XMLCh* message = exc.getMessage();
    if (message && !ExpansionLimitMessage().empty() && ExpansionLimitMessage() == message)
      throw ExpansionLimitReached{message, static_cast<int>(exc.getLineNumber()),
                                  static_cast<int>(exc.getColumnNumber())};
  }
  void resetErrors() override {
    if (m_target) m_target->resetErrors();
  }

private:
  // The document as UTF-8, or null when its file cannot be read. The meter reads UTF-8: a document
  // in another encoding (UTF-16, UCS-4, EBCDIC, Latin-1, ...) is measured as the library decodes it,
  // or its references and names would pass unseen. `rawOffset` (a byte offset into the document
  // as written) comes back as the offset of the same place in the text answered.
  const std::string* Text(std::string& read, std::size_t* rawOffset = nullptr) const {
    std::string raw;
    if (!m_text && !plat::ReadWholeFile(m_path.str(), raw)) return nullptr;
    const std::string& source = m_text ? *m_text : raw;
    const DocumentEncoding encoding = EncodingOf(source);
    if (encoding.IsUtf8()) {
      if (m_text) return m_text;
      read = std::move(raw);
      return &read;
    }
    if (rawOffset)
      *rawOffset = DecodedAsUtf8(std::string_view(source).substr(0, std::min(*rawOffset, source.size())), encoding).size();
    read = DecodedAsUtf8(source, encoding);
    return &read;
  }
  static std::uint64_t LimitFor(const std::string& text) {
    return std::min<std::uint64_t>(kXMLExpansionCharacterCap,
                                   std::uint64_t{kXMLExpansionFactor} * text.size() + kXMLExpansionAllowance);
  }
  // Ends the parse with the fatal error of a malformed document, placed at `offset`.
  [[noreturn]] void Refuse(const std::string& text, std::size_t offset, std::uint64_t limit) {
    const std::string_view before = std::string_view(text).substr(0, offset);
    const int line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineStart = before.rfind('\n');
    const int column = 1 + static_cast<int>(lineStart == std::string_view::npos ? offset : offset - lineStart - 1);
    const std::u16string message = plat::WideToUtf16(
        L"The entities of this document would expand to more than " + std::to_wstring(limit) + L" characters");
    const SAXParseException exc(message.c_str(), u"", u"", line, column);
    if (m_target) m_target->fatalError(exc);
    throw ExpansionLimitReached{message, line, column};
  }

  ErrorHandler* m_target;
  const std::string* m_text;
  CString m_path;
  SAX2XMLReader* m_reader = nullptr;
  ExpansionMeter m_meter;
  bool m_answeredEmpty = false;
  LibraryLeakPause m_leakPause;
};

class FileStream : public BinInputStream {
public:
  explicit FileStream(std::FILE* file) : m_file(file) {}
  ~FileStream() override { std::fclose(m_file); }
  XMLFilePos curPos() const override { return m_pos; }
  XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
    const std::size_t n = std::fread(toFill, 1, maxToRead, m_file);
    m_pos += n;
    return n;
  }
  const XMLCh* getContentType() const override { return nullptr; }

private:
  std::FILE* m_file;
  XMLFilePos m_pos = 0;
};

// A file on disk, opened by its mapped path: the library is never given a name it could take
// for a URL.
class LocalFileSource : public InputSource {
public:
  explicit LocalFileSource(const CString& path) : m_native(plat::NativePath(path.str())) {
    const std::u16string systemId = plat::WideToUtf16(path.str());
    setSystemId(systemId.c_str());
  }
  BinInputStream* makeStream() const override {
    std::FILE* file = std::fopen(m_native.c_str(), "rb");
    return file ? new FileStream(file) : nullptr;
  }

private:
  std::string m_native;
};

}  // namespace

#if defined(VEK_ADDRESS_SANITIZER)
// fontconfig keeps its caches and SDL's video start-up its D-Bus connection for the process
// (the XML library's own record is left out of the check where it is made, above). It is the
// libraries' own memory; this is the one place in the program that tells the leak checker so.
// Weak: the test programs' main gives the same list for every test, whether or not it links
// this file.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif

CXMLParserXerces::CXMLParserXerces() { StartLibrary(); }

bool CXMLParserXerces::CanParse() { return true; }

bool CXMLParserXerces::ParseBuffer(const std::string& text, CXMLHandlerXerces* handler) {
  if (text.empty()) return true;
  if (!CanParse() || !StartLibrary()) return false;
  const MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), u"", false);
  return Parse(source, handler, &text, CString());
}

bool CXMLParserXerces::ParseFile(const CString& path, CXMLHandlerXerces* handler) {
  if (!handler) return false;
  if (!CanParse() || !StartLibrary()) return false;
  const LocalFileSource source(path);
  return Parse(source, handler, nullptr, path);
}

bool CXMLParserXerces::Parse(const InputSource& source, CXMLHandlerXerces* handler, const std::string* text,
                             const CString& path) {
  (void)ExpansionLimitMessage();  // loaded once, before any parse may need it on another thread
  ParseGuard guard(handler, text, path);
  SecurityManager security;
  security.setEntityExpansionLimit(kXMLEntityExpansionLimit);
  try {
    std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader(XMLPlatformUtils::fgMemoryManager));
    reader->setFeature(XMLUni::fgSAX2CoreValidation, true);
    reader->setFeature(XMLUni::fgXercesDynamic, true);  // only when the document has a grammar
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(XMLUni::fgXercesSchema, false);
    reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader->setFeature(XMLUni::fgXercesCalculateSrcOfs, true);  // where the DTD ends, for the meter
    reader->setProperty(XMLUni::fgXercesSecurityManager, &security);
    reader->setEntityResolver(&guard);
    reader->setDeclarationHandler(&guard);
    reader->setLexicalHandler(&guard);
    guard.SetReader(reader.get());
    reader->setContentHandler(handler);
    reader->setErrorHandler(&guard);
    reader->parse(source);
  } catch (const CString& text) {
    if (handler) handler->SetError(text.GetString(), 0, 0);
    return false;
  } catch (const ExpansionLimitReached& limit) {
    if (handler) handler->SetError(plat::Utf16ToWide(limit.message).c_str(), limit.line, limit.column);
    return false;
  } catch (...) {
    return false;
  }
  return true;
}
