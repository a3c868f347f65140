#include "core/xml_parser.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLMsgLoader.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "platform/base/sanitizers.h"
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

// Thrown past the library when the expansion limit is reached: the parse ends there.
struct ExpansionLimitReached {
  std::u16string message;
  int line = 0;
  int column = 0;
};

// Answers every external resource with an empty text and routes the library's errors to the
// handler, holding back validity errors once the grammar lost an external part. The expansion
// limit ends the parse whatever the handler does with fatal errors.
class ParseGuard : public EntityResolver, public ErrorHandler {
public:
  explicit ParseGuard(ErrorHandler* target) : m_target(target) {}

  InputSource* resolveEntity(const XMLCh* const, const XMLCh* const systemId) override {
    static const XMLByte kNothing[1] = {0};
    m_answeredEmpty = true;
    return new MemBufInputSource(kNothing, 0, systemId ? systemId : u"", false);
  }

  void warning(const SAXParseException& exc) override {
    if (m_target) m_target->warning(exc);
  }
  void error(const SAXParseException& exc) override {
    if (m_target && !m_answeredEmpty) m_target->error(exc);
  }
  void fatalError(const SAXParseException& exc) override {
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
  ErrorHandler* m_target;
  bool m_answeredEmpty = false;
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
// The library as packaged here leaks the small entity record of every external DTD subset it
// reads (the price of closing a use-after-free in that path). fontconfig keeps its caches and
// SDL's video start-up its D-Bus connection for the process. It is the libraries' own memory;
// this is the one place in the program that tells the leak checker so. Weak: the test programs'
// main gives the same list for every test, whether or not it links this file.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:XMLScanner::scanProlog\nleak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif

CXMLParserXerces::CXMLParserXerces() { StartLibrary(); }

bool CXMLParserXerces::CanParse() { return true; }

bool CXMLParserXerces::ParseBuffer(const std::string& text, CXMLHandlerXerces* handler) {
  if (text.empty()) return true;
  if (!CanParse() || !StartLibrary()) return false;
  const MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), u"", false);
  return Parse(source, handler);
}

bool CXMLParserXerces::ParseFile(const CString& path, CXMLHandlerXerces* handler) {
  if (!handler) return false;
  if (!CanParse() || !StartLibrary()) return false;
  const LocalFileSource source(path);
  return Parse(source, handler);
}

bool CXMLParserXerces::Parse(const InputSource& source, CXMLHandlerXerces* handler) {
  (void)ExpansionLimitMessage();  // loaded once, before any parse may need it on another thread
  ParseGuard guard(handler);
  SecurityManager security;
  security.setEntityExpansionLimit(kXMLEntityExpansionLimit);
  try {
    std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader(XMLPlatformUtils::fgMemoryManager));
    reader->setFeature(XMLUni::fgSAX2CoreValidation, true);
    reader->setFeature(XMLUni::fgXercesDynamic, true);  // only when the document has a grammar
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(XMLUni::fgXercesSchema, false);
    reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader->setProperty(XMLUni::fgXercesSecurityManager, &security);
    reader->setEntityResolver(&guard);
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
