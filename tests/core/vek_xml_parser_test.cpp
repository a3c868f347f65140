/*
 * Exercises the reply parser from finding the XML declaration to the end of the parse thread, with
 * a test reader in place of the program's own. StartXMLReplyParse runs the document on another
 * thread, the reader supplies the handler, and the handler copies what it recorded back into the
 * reader when destroyed. Tests therefore wait for the thread before they look at the events. The
 * reader, busy state, document kind and content-change flag are shared by the whole process, so
 * each test has to leave them as the next one expects.
 */
#include "core/vek_xml_parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/xml_recorder.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// A reader that makes recording handlers and can hold a parse at its first element until the
// test lets it go (bounded, so no test can hang on it).
class TestReader : public IVekXMLDocumentReader {
public:
  struct Handler : vektest::XmlRecorder<sax2handler_c> {
    TestReader* reader = nullptr;
    // The recorder base still exists while this body runs, so its events and context can be read
    // here. The thread id is that of whichever thread destroys the handler.
    ~Handler() override {
      std::scoped_lock lock(reader->m_lock);
      reader->events = events;
      reader->context = GetContext();
      reader->thread = std::this_thread::get_id();
    }
    void startDocument() override { reader->Hold(); }
  };

  // The parser knows one reader at a time, so two TestReader objects must not overlap.
  TestReader() { CVekXMLParser::SetDocumentReader(this); }
  ~TestReader() override {
    // Lets a held parse go on at once when a test ends early; otherwise it would sit out its 10
    // seconds.
    Release();
    CVekXMLParser::SetDocumentReader(nullptr);
  }

  bool CanParse() override { return allow; }
  std::unique_ptr<sax2handler_c> CreateHandler() override {
    auto h = std::make_unique<Handler>();
    h->reader = this;
    return h;
  }

  // Called before StartXMLReplyParse, so that the parse finds the flag set when it reaches
  // startDocument.
  void HoldParses() { m_hold = true; }
  // Gives false if no parse arrives within 10 seconds. m_held is not reset, so this tells only of
  // the first document a reader sees.
  bool WaitUntilHeld() {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, 10s, [this] { return m_held; });
  }
  void Release() {
    {
      std::scoped_lock lock(m_lock);
      m_hold = false;
    }
    // Both waits share one condition variable, so all waiters are woken and each tests its own
    // flag.
    m_changed.notify_all();
  }

  bool allow = true;
  // What the last handler saw, filled when it is destroyed.
  std::vector<std::string> events;
  void* context = nullptr;
  std::thread::id thread;

private:
  // Runs for every document. m_held is set even when nothing is to be held, and the wait then
  // returns at once because m_hold is already false.
  void Hold() {
    std::unique_lock lock(m_lock);
    m_held = true;
    m_changed.notify_all();
    m_changed.wait_for(lock, 10s, [this] { return !m_hold; });
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_hold = false;
  bool m_held = false;
};

TEST(XMLReplyStart, WhereTheDocumentBegins) {
  const auto none = std::string::npos;
  // In the second row the two lines before the declaration take 11 and 6 characters with their
  // line ends, so it starts at 17.
  const struct {
    const char* reply;
    std::string::size_type start;
  } cases[] = {
      {"<?xml version=\"1.0\"?><a/>", 0},
      {"HTTP junk\r\nmore\r\n<?xml version=\"1.0\"?><a/>", 17},
      {"<?XML version=\"1.0\"?><a/>", none},  // an upper-case mark alone is not taken
      {"xx<?XML a?> <?xml b?>", 2},          // but counts when it comes first
      {"<?xml a?> <?XML b?>", 0},
      {"<a/>", none},
      {"", none},
  };
  for (const auto& c : cases) EXPECT_EQ(FindXMLReplyStart(c.reply), c.start) << c.reply;
}

TEST(XMLReplyParse, ReplyIsParsedFromTheDeclarationOnItsOwnThread) {
  TestReader reader;
  CXMLReplyParseOwner owner;
  int target = 0;
  SetXmlDocumentKind(1);
  ASSERT_TRUE(StartXMLReplyParse(owner, "HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\"?>\n<Reply Id=\"3\"/>", &target));
  ASSERT_TRUE(owner.WaitForParseThread(10s));

  EXPECT_EQ(reader.events, (std::vector<std::string>{"start Reply Id=3", "end Reply"}));
  EXPECT_EQ(reader.context, &target);
  EXPECT_NE(reader.thread, std::this_thread::get_id());
  // The end of the parse clears the busy state and the document kind. Kind 1 is not the
  // content-change kind, so the flag stays down.
  EXPECT_FALSE(IsXMLReplyParseBusy());
  EXPECT_EQ(GetXmlDocumentKind(), kXmlDocumentKindNone);
  EXPECT_FALSE(TakeContentChangeParsed());
}

TEST(XMLReplyParse, SecondReplyIsRefusedWhileOneIsParsed) {
  TestReader reader;
  reader.HoldParses();
  CXMLReplyParseOwner first, second;
  ASSERT_TRUE(StartXMLReplyParse(first, "<?xml version=\"1.0\"?><One/>", nullptr));
  ASSERT_TRUE(reader.WaitUntilHeld());
  EXPECT_TRUE(IsXMLReplyParseBusy());
  EXPECT_TRUE(first.IsParseThreadRunning());
  // The refusal does not depend on the owner: an idle one and the one already parsing are both
  // turned away.
  EXPECT_FALSE(StartXMLReplyParse(second, "<?xml version=\"1.0\"?><Two/>", nullptr));
  EXPECT_FALSE(StartXMLReplyParse(first, "<?xml version=\"1.0\"?><Two/>", nullptr));

  reader.Release();
  ASSERT_TRUE(first.WaitForParseThread(10s));
  EXPECT_FALSE(first.IsParseThreadRunning());
  EXPECT_EQ(reader.events, (std::vector<std::string>{"start One", "end One"}));  // the refused text never got in

  ASSERT_TRUE(StartXMLReplyParse(second, "<?xml version=\"1.0\"?><Three/>", nullptr));
  ASSERT_TRUE(second.WaitForParseThread(10s));
  EXPECT_EQ(reader.events, (std::vector<std::string>{"start Three", "end Three"}));
  // The same owner may start again once its thread has ended.
  ASSERT_TRUE(StartXMLReplyParse(second, "<?xml version=\"1.0\"?><Four/>", nullptr));
  ASSERT_TRUE(second.WaitForParseThread(10s));
  EXPECT_EQ(reader.events.front(), "start Four");
}

TEST(XMLReplyParse, ReplyWithoutADocumentStartsNothing) {
  TestReader reader;
  CXMLReplyParseOwner owner;
  SetXmlDocumentKind(1);
  EXPECT_FALSE(StartXMLReplyParse(owner, "<html>not found</html>", nullptr));
  EXPECT_FALSE(IsXMLReplyParseBusy());
  EXPECT_FALSE(owner.IsParseThreadRunning());
  // A reply that starts no parse leaves the kind alone, so the test resets it by hand for those
  // that follow.
  EXPECT_EQ(GetXmlDocumentKind(), 1);
  SetXmlDocumentKind(kXmlDocumentKindNone);
}

TEST(XMLReplyParse, FinishedContentChangeRaisesTheOneShotFlag) {
  TestReader reader;
  CXMLReplyParseOwner owner;
  SetXmlDocumentKind(kXmlDocumentKindContentChange);
  ASSERT_TRUE(StartXMLReplyParse(owner, "<?xml version=\"1.0\"?><ContentChange/>", nullptr));
  ASSERT_TRUE(owner.WaitForParseThread(10s));
  EXPECT_EQ(GetXmlDocumentKind(), kXmlDocumentKindNone);
  // Taking the flag also clears it, so the second call gives false.
  EXPECT_TRUE(TakeContentChangeParsed());
  EXPECT_FALSE(TakeContentChangeParsed());
}

TEST(XMLReplyParse, RefusedCheckStillEndsTheParse) {
  TestReader reader;
  reader.allow = false;
  CXMLReplyParseOwner owner;
  SetXmlDocumentKind(1);
  // The start still succeeds although the reader refuses; the refusal shows only in the missing
  // events, and the busy state and kind are cleared as after a normal parse.
  ASSERT_TRUE(StartXMLReplyParse(owner, "<?xml version=\"1.0\"?><Reply/>", nullptr));
  ASSERT_TRUE(owner.WaitForParseThread(10s));
  EXPECT_TRUE(reader.events.empty());
  EXPECT_FALSE(IsXMLReplyParseBusy());
  EXPECT_EQ(GetXmlDocumentKind(), kXmlDocumentKindNone);
}

TEST(VekXMLParser, FileParseUsesTheReadersHandlerAndTheReplyContext) {
  TestReader reader;
  CXMLReplyParseOwner owner;
  int target = 0;
  ASSERT_TRUE(StartXMLReplyParse(owner, "<?xml version=\"1.0\"?><Reply/>", &target));
  ASSERT_TRUE(owner.WaitForParseThread(10s));

  // Emptied so that the checks below can only see what the file parse delivers. The context is
  // still &target, left by the reply parse above.
  reader.events.clear();
  reader.context = nullptr;
  EXPECT_TRUE(CVekXMLParser::GetInstance()->ParseFile(CString(vektest::FixturePath("xml/events.xml").wstring().c_str())));
  EXPECT_EQ(reader.events.front(), "start City Id=7 Name=Old & New");
  EXPECT_EQ(reader.context, &target);

  reader.allow = false;
  reader.events.clear();
  EXPECT_FALSE(CVekXMLParser::GetInstance()->ParseBuffer("<?xml version=\"1.0\"?><a/>"));
  EXPECT_TRUE(reader.events.empty());
}

// Relies on no reader being registered, which is why ~TestReader sets it back to null.
TEST(VekXMLParser, WithoutAReaderEveryParseRuns) {
  EXPECT_TRUE(CVekXMLParser::GetInstance()->CanParse());
  EXPECT_TRUE(CVekXMLParser::GetInstance()->ParseBuffer("<?xml version=\"1.0\"?><a/>"));
}

}  // namespace
