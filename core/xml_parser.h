// The front end of the XML library: parses a document held in memory, or a file, into a handler.
//
// Outside XML never makes the parser fetch anything: every external DTD, entity or parameter
// entity is answered with an empty text, schema locations are not followed, and entity
// expansion is limited both in references and in the characters they produce: a document past
// either limit ends the parse at once with a fatal error and the result false, whatever the
// handler does with fatal errors. Validation runs
// only when the document has a grammar; once an external part was answered empty, validity
// errors are no longer passed on, since they would only complain about the missing part.
#pragma once

#include <string>

#include "core/xml_handler.h"
#include "platform/text/cstring.h"

XERCES_CPP_NAMESPACE_BEGIN
class InputSource;
XERCES_CPP_NAMESPACE_END

// Entity expansions allowed in one document.
inline constexpr unsigned kXMLEntityExpansionLimit = 50000;
// Characters the entity references of one document may produce: this many per byte of the
// document plus the allowance, and never more than the cap.
inline constexpr unsigned kXMLExpansionFactor = 8;
inline constexpr unsigned kXMLExpansionAllowance = 65536;
inline constexpr unsigned kXMLExpansionCharacterCap = 16u << 20;

class CXMLParserXerces {
public:
  // Starts the XML library (once per process; it stays up until exit). A failure is swallowed:
  // the parses that follow fail.
  CXMLParserXerces();
  virtual ~CXMLParserXerces() = default;
  CXMLParserXerces(const CXMLParserXerces&) = delete;
  CXMLParserXerces& operator=(const CXMLParserXerces&) = delete;

  // Asked before every parse; false refuses it. The base answer is true.
  virtual bool CanParse();

  // An empty text succeeds at once without calling the handler. A CString thrown by the handler
  // becomes its error text with line and column 0 and the result is false; any other exception
  // gives false. Errors the library reports to the handler leave the result true: the handler
  // decides; only the expansion limit gives false, with the library's text, line and column as
  // the handler's error. A null handler parses for well-formedness only.
  [[nodiscard]] bool ParseBuffer(const std::string& text, CXMLHandlerXerces* handler);
  // The same for the file at `path`; false at once without a handler. A file that cannot be
  // read is reported like any other parse error.
  [[nodiscard]] bool ParseFile(const CString& path, CXMLHandlerXerces* handler);

private:
  // `text` is the document when it is held in memory; else it is read from `path` if needed.
  bool Parse(const xercesc::InputSource& source, CXMLHandlerXerces* handler, const std::string* text,
             const CString& path);
};
