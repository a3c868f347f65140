// The XML front end with the main document parser and its handler. The first byte picks the
// document kind (its name table) and whether the reply-parse thread reads the document instead.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/vek_xml_parser.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    (void)vekfuzz::WorkFolder();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  SetXmlDocumentKind(data[0] % 8);
  if (data[0] & 0x80) {
    CXMLReplyParseOwner owner;
    if (StartXMLReplyParse(owner, text, nullptr) && !owner.WaitForParseThread(std::chrono::seconds(60)))
      __builtin_trap();
  } else {
    (void)CVekXMLParser::GetInstance()->ParseBuffer(text);
  }
  SetXmlDocumentKind(kXmlDocumentKindNone);
  return 0;
}
