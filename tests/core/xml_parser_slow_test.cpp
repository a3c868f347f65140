#include "core/xml_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/xml_recorder.h"
#include "tests/support/test_support.h"

namespace {

using Recorder = vektest::XmlRecorder<CXMLHandlerXerces>;

// Quick in a plain build; slow under the address sanitizer, where every entity expansion
// allocates and frees a large reader.
TEST(XMLParser, EntityExpansionIsLimited) {
  // Stops a parse the limit failed to stop long before the billion characters.
  struct Counting : Recorder {
    std::size_t count = 0;
    void characters(const XMLCh* const, const XMLSize_t length) override {
      count += length;
      if (count > 1'000'000) throw CString(L"no limit");
    }
  } handler;
  CXMLParserXerces parser;
  EXPECT_TRUE(parser.ParseBuffer(vektest::ReadFile(vektest::FixturePath("xml/billion_laughs.xml")), &handler));
  EXPECT_EQ(handler.GetErrorText(), L"");
  ASSERT_EQ(handler.Count("fatal"), 1);
  EXPECT_EQ(handler.Count("end lolz"), 0);
  EXPECT_LE(handler.count, 3u * kXMLEntityExpansionLimit);
}

}  // namespace
