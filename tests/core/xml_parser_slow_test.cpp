#include "core/xml_parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/vek_xml_parser.h"
#include "tests/core/xml_recorder.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using Recorder = vektest::XmlRecorder<CXMLHandlerXerces>;

std::string BillionLaughs() { return vektest::ReadFile(vektest::FixturePath("xml/billion_laughs.xml")); }

// The parse must end at the fatal error: nothing reaches the handler after it.
void ExpectEndsAtTheFatalError(const std::vector<std::string>& events) {
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().starts_with("fatal ")) << events.back();
  int fatals = 0;
  for (const auto& e : events) fatals += e.starts_with("fatal ") ? 1 : 0;
  EXPECT_EQ(fatals, 1);
}

// Quick in a plain build; slow under the address sanitizer, where every entity expansion
// allocates and frees a large reader.
TEST(XMLParser, EntityExpansionLimitEndsTheParse) {
  // Stops a parse the limit failed to stop long before the billion characters.
  struct Counting : Recorder {
    std::size_t count = 0;
    void characters(const XMLCh* const chars, const XMLSize_t length) override {
      count += length;
      if (count > 1'000'000) throw CString(L"no limit");
      Recorder::characters(chars, length);
    }
  };
  Counting handler;
  CXMLParserXerces parser;
  // The nested entities would produce a billion characters: refused where the DTD ends.
  EXPECT_FALSE(parser.ParseBuffer(BillionLaughs(), &handler));
  ExpectEndsAtTheFatalError(handler.events);
  EXPECT_NE(handler.GetErrorText().str().find(L"characters"), std::wstring::npos) << handler.GetErrorText().str();
  EXPECT_EQ(handler.GetErrorLine(), 13);
  EXPECT_EQ(handler.count, 0u);

  // A one-character entity referenced past the count: the library's own limit.
  std::string many = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a>";
  for (unsigned i = 0; i <= kXMLEntityExpansionLimit; ++i) many += "&e;";
  many += "</a>";
  Counting counted;
  EXPECT_FALSE(parser.ParseBuffer(many, &counted));
  ExpectEndsAtTheFatalError(counted.events);
  EXPECT_NE(counted.GetErrorText().str().find(L"50000"), std::wstring::npos) << counted.GetErrorText().str();
  EXPECT_EQ(counted.GetErrorLine(), 3);
  EXPECT_LE(counted.count, 3u * kXMLEntityExpansionLimit);
}

// The main document parser's handlers ignore fatal errors; the limit still ends their parses.
class RecordingReader : public IVekXMLDocumentReader {
public:
  struct Handler : vektest::XmlRecorder<sax2handler_c> {
    RecordingReader* reader = nullptr;
    ~Handler() override {
      std::scoped_lock lock(reader->lock);
      reader->events = events;
    }
  };
  RecordingReader() { CVekXMLParser::SetDocumentReader(this); }
  ~RecordingReader() override { CVekXMLParser::SetDocumentReader(nullptr); }
  bool CanParse() override { return true; }
  std::unique_ptr<sax2handler_c> CreateHandler() override {
    auto handler = std::make_unique<Handler>();
    handler->reader = this;
    return handler;
  }
  std::vector<std::string> Events() {
    std::scoped_lock guard(lock);
    return events;
  }

  std::mutex lock;
  std::vector<std::string> events;
};

TEST(VekXMLParser, EntityExpansionLimitEndsTheMainAndTheReplyParse) {
  RecordingReader reader;
  EXPECT_FALSE(CVekXMLParser::GetInstance()->ParseBuffer(BillionLaughs()));
  ExpectEndsAtTheFatalError(reader.Events());

  reader.events.clear();
  CXMLReplyParseOwner owner;
  ASSERT_TRUE(StartXMLReplyParse(owner, "HTTP/1.1 200 OK\r\n\r\n" + BillionLaughs(), nullptr));
  ASSERT_TRUE(owner.WaitForParseThread(300s));
  ExpectEndsAtTheFatalError(reader.Events());
  EXPECT_FALSE(IsXMLReplyParseBusy());
}

}  // namespace
