/*
 * Exercises CXMLParserXerces on text in memory and on files: which events reach a handler, how
 * failures show in the return value and in the handler's error record, and which outside
 * references or entity expansions are not followed. Recorder keeps the callbacks as lines of text,
 * so tests compare whole lists or count lines by prefix. The later tests generate documents whose
 * entities grow far beyond the written size and expect the parse to fail before the root element
 * starts.
 */
#include "core/xml_parser.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/core/xml_recorder.h"
#include "tests/support/test_support.h"

namespace {

using Recorder = vektest::XmlRecorder<CXMLHandlerXerces>;

// Line breaks and indentation between elements are character data too, so they have entries of
// their own.
const std::vector<std::string> kFixtureEvents = {
    "start City Id=7 Name=Old & New",
    "chars \n  ",
    "start Quad Id=1",
    "end Quad",
    "chars \n  ",
    "start Text",
    "chars caf\xC3\xA9 \xE2\x82\xAC <raw>",
    "end Text",
    "chars \n",
    "end City",
};

TEST(XMLParser, HandlerSeesTheFixtureEventsFromMemoryAndFromFile) {
  const auto path = vektest::FixturePath("xml/events.xml");
  CXMLParserXerces parser;

  Recorder fromMemory;
  ASSERT_TRUE(parser.ParseBuffer(vektest::ReadFile(path), &fromMemory));
  EXPECT_EQ(fromMemory.events, kFixtureEvents);

  // The same parser object is used again, so nothing of the first parse may leak into the second.
  Recorder fromFile;
  ASSERT_TRUE(parser.ParseFile(CString(path.wstring().c_str()), &fromFile));
  EXPECT_EQ(fromFile.events, kFixtureEvents);
}

TEST(XMLParser, FilePathsMayUseBackslashes) {
  vektest::TempDir dir;
  vektest::WriteFile(dir / "sub" / "a.xml", "<?xml version=\"1.0\"?><a/>");
  CXMLParserXerces parser;
  Recorder handler;
  // Only the last two separators are backslashes; the directory in front keeps its own, so the
  // path mixes both kinds.
  ASSERT_TRUE(parser.ParseFile(CString((dir.path().wstring() + L"\\sub\\a.xml").c_str()), &handler));
  EXPECT_EQ(handler.events, (std::vector<std::string>{"start a", "end a"}));
}

TEST(XMLParser, MissingFileIsAnError) {
  vektest::TempDir dir;
  CXMLParserXerces parser;
  Recorder handler;
  // Reported like any other parse error: to the handler, which decides.
  EXPECT_TRUE(parser.ParseFile(CString((dir.path() / "none.xml").wstring().c_str()), &handler));
  // The single entry means that no element or text event came with the error.
  ASSERT_EQ(handler.events.size(), 1u);
  EXPECT_TRUE(handler.events[0].starts_with("fatal ")) << handler.events[0];
}

TEST(XMLParser, NoHandlerForAFileRefusesAtOnce) {
  CXMLParserXerces parser;
  // The file exists, so the refusal comes from the null handler alone. ParseBuffer does accept a
  // null handler, as a later test shows.
  EXPECT_FALSE(parser.ParseFile(CString(vektest::FixturePath("xml/events.xml").wstring().c_str()), nullptr));
}

TEST(XMLParser, EmptyTextSucceedsWithoutTheHandlerOrTheCheck) {
  struct Refusing : CXMLParserXerces {
    int asked = 0;
    // Counts the question and then refuses, so the test can tell whether the parser asked at all.
    bool CanParse() override { return ++asked, false; }
  } parser;
  Recorder handler;
  EXPECT_TRUE(parser.ParseBuffer("", &handler));
  EXPECT_TRUE(handler.events.empty());
  // Empty text returns true before CanParse is consulted, even on a parser that refuses
  // everything.
  EXPECT_EQ(parser.asked, 0);

  EXPECT_FALSE(parser.ParseBuffer("<a/>", &handler));
  EXPECT_TRUE(handler.events.empty());
  EXPECT_EQ(parser.asked, 1);
}

TEST(XMLParser, TextThrownByTheHandlerBecomesItsError) {
  struct Stopping : Recorder {
    void startElement(const XMLCh* const uri, const XMLCh* const local, const XMLCh* const qname,
                      const xercesc::Attributes& attrs) override {
      Recorder::startElement(uri, local, qname, attrs);
      // The event is recorded before the throw, which makes this element the last entry in the
      // list.
      if (vektest::Narrow(qname) == "Quad") throw CString(L"stopped at Quad");
    }
  } handler;
  // An earlier error with a position is set first, so the zeros below show that the thrown text
  // replaces the whole record and not only the message.
  handler.SetError(L"earlier", 4, 2);
  CXMLParserXerces parser;
  EXPECT_FALSE(parser.ParseBuffer(vektest::ReadFile(vektest::FixturePath("xml/events.xml")), &handler));
  EXPECT_EQ(handler.GetErrorText(), L"stopped at Quad");
  EXPECT_EQ(handler.GetErrorLine(), 0);
  EXPECT_EQ(handler.GetErrorColumn(), 0);
  // Nothing is delivered after the throw, not even the end of the same element.
  EXPECT_EQ(handler.events.back(), "start Quad Id=1");
}

TEST(XMLParser, OtherExceptionsFailWithoutARecord) {
  struct Throwing : CXMLHandlerXerces {
    // An exception that is not a CString is caught as well: the parse returns false, but its
    // message does not reach the handler's record.
    void endDocument() override { throw std::runtime_error("no"); }
  } handler;
  CXMLParserXerces parser;
  EXPECT_FALSE(parser.ParseBuffer("<a/>", &handler));
  EXPECT_EQ(handler.GetErrorText(), L"");
}

TEST(XMLParser, LibraryErrorsGoToTheHandlerAndLeaveTheResultTrue) {
  CXMLParserXerces parser;
  Recorder recorder;
  // The result tells whether the parse was stopped, not whether the document was well formed. Here
  // the handler only notes the fatal error, so the result stays true.
  EXPECT_TRUE(parser.ParseBuffer("<a><b></a>", &recorder));
  EXPECT_EQ(recorder.Count("fatal"), 1);

  // The base handler ignores them; the library's own default would throw.
  CXMLHandlerXerces quiet;
  EXPECT_TRUE(parser.ParseBuffer("<a><b></a>", &quiet));
  EXPECT_TRUE(parser.ParseBuffer("<a><b></a>", nullptr));
}

// A handler that stops on the library's error records where it stopped, as the handlers' common
// record words it, and the parse fails.
TEST(XMLParser, AHandlerStoppingOnALibraryErrorRecordsItsLineAndColumn) {
  struct Stopping : CXMLHandlerXerces {
    void fatalError(const xercesc::SAXParseException& exc) override {
      // Recording must come before the throw, which carries no text or position of its own.
      RecordParseError(exc);
      throw XmlParseStopped{};
    }
  };
  const struct {
    const char* text;
    int line;
  } rows[] = {{"<a><b></a>", 1}, {"<a>\n<b>\n</a>", 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Stopping handler;
    CXMLParserXerces parser;
    EXPECT_FALSE(parser.ParseBuffer(row.text, &handler));
    EXPECT_EQ(handler.GetErrorLine(), row.line);
    EXPECT_GT(handler.GetErrorColumn(), 0);
    // The column is taken from the handler because only its being positive is required; the test
    // then checks that the text ends with that same position.
    const std::wstring place = L" Line " + std::to_wstring(row.line) + L" Col " + std::to_wstring(handler.GetErrorColumn());
    const std::wstring text = handler.GetErrorText().str();
    // The subtraction below is unsigned and would wrap around if the text were shorter than the
    // suffix.
    ASSERT_GT(text.size(), place.size());
    EXPECT_EQ(text.substr(text.size() - place.size()), place);
  }
}

TEST(XMLParser, ValidationOnlyAgainstAGrammarTheDocumentReallyHas) {
  // Only the third document carries an element declaration of its own: it says a is empty, yet a
  // contains b. The others declare nothing themselves or merely point outside, which gives no
  // grammar to validate against.
  const struct {
    const char* what;
    const char* body;
    bool errors;
  } cases[] = {
      {"no DTD", "<a><b/></a>", false},
      {"DOCTYPE without declarations", "<!DOCTYPE a><a><b/></a>", false},
      {"internal DTD that the document breaks", "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a><b/></a>", true},
      {"external DTD", "<!DOCTYPE a SYSTEM \"a.dtd\"><a><b/></a>", false},
      {"external DTD by public id", "<!DOCTYPE a PUBLIC \"-//X//a//EN\" \"a.dtd\"><a><b/></a>", false},
      {"external parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"p.ent\"> %p;]><a><b/></a>", false},
      {"schema location",
       "<a xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"a.xsd\"><b/></a>",
       false},
  };
  CXMLParserXerces parser;
  for (const auto& c : cases) {
    Recorder handler;
    EXPECT_TRUE(parser.ParseBuffer(std::string("<?xml version=\"1.0\"?>\n") + c.body, &handler)) << c.what;
    EXPECT_EQ(handler.Count("error") > 0, c.errors) << c.what;
    EXPECT_EQ(handler.Count("fatal"), 0) << c.what;
    // Both a and b start in each case, also in the invalid one, since a validity error does not
    // end the parse.
    EXPECT_EQ(handler.Count("start"), 2) << c.what;
  }
}

TEST(XMLParser, ExternalEntityIsReadAsEmpty) {
  vektest::TempDir dir;
  // The file really exists, so an empty result cannot come from a failed lookup.
  vektest::WriteFile(dir / "secret.txt", "secret");
  const std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" +
                          (dir / "secret.txt").string() + "\">]>\n<a>[&e;]</a>";
  CXMLParserXerces parser;
  Recorder handler;
  EXPECT_TRUE(parser.ParseBuffer(doc, &handler));
  EXPECT_EQ(handler.Count("fatal"), 0);
  // With nothing between them the two brackets form one text entry.
  EXPECT_NE(std::find(handler.events.begin(), handler.events.end(), "chars []"), handler.events.end());
}

}  // namespace

namespace {

enum class Placement { Content, Attribute, AttributeDefault };

// A document whose one internal entity of `entityLength` characters is referenced `references`
// times, in the content, in an attribute value or in an attribute's default in the DTD (line 4).
std::string RepeatedEntity(std::size_t entityLength, std::size_t references, Placement placement) {
  std::string refs;
  for (std::size_t i = 0; i < references; ++i) refs += "&e;";
  const bool inDefault = placement == Placement::AttributeDefault;
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY e \"" + std::string(entityLength, 'x') + "\">\n" +
         (inDefault ? "<!ATTLIST a v CDATA \"" + refs + "\">\n]>\n<a/>"
          : placement == Placement::Attribute ? "]>\n<a v=\"" + refs + "\"/>"
                                              : "]>\n<a>" + refs + "</a>");
}

// The expansion is bounded by the characters it produces, not only by its count of references: a
// large entity referenced fewer times than the count limit still ends the parse, from memory and
// from a file, with the fatal error of a malformed document.
TEST(XMLParser, EntitiesExpandingFarBeyondTheDocumentEndTheParse) {
  CXMLParserXerces parser;
  vektest::TempDir dir;
  for (const Placement placement : {Placement::Content, Placement::Attribute, Placement::AttributeDefault}) {
    // 20000 references to 1000 characters make 20 million characters, from a document with only
    // about 60000 characters of references.
    const std::string document = RepeatedEntity(1000, 20000, placement);
    const auto file = dir.path() / "big.xml";
    vektest::WriteFile(file, document);
    for (const bool fromFile : {false, true}) {
      Recorder handler;
      EXPECT_FALSE(fromFile ? parser.ParseFile(CString(file.wstring().c_str()), &handler)
                            : parser.ParseBuffer(document, &handler))
          << static_cast<int>(placement) << fromFile;
      ASSERT_FALSE(handler.events.empty());
      EXPECT_TRUE(handler.events.back().starts_with("fatal ")) << handler.events.back();
      EXPECT_EQ(std::count_if(handler.events.begin(), handler.events.end(),
                              [](const std::string& e) { return e.starts_with("start "); }),
                0);
      // The word tells the limit on produced characters from an ordinary syntax error.
      EXPECT_NE(handler.GetErrorText().str().find(L"characters"), std::wstring::npos);
      EXPECT_EQ(handler.GetErrorLine(), 4);
    }
  }
  // Entities that stay in proportion to the document are read as before.
  for (const Placement placement : {Placement::Attribute, Placement::AttributeDefault}) {
    Recorder handler;
    EXPECT_TRUE(parser.ParseBuffer(RepeatedEntity(100, 100, placement), &handler));
    const auto start = std::find_if(handler.events.begin(), handler.events.end(),
                                    [](const std::string& e) { return e.starts_with("start a"); });
    ASSERT_NE(start, handler.events.end());
    // The entry is the prefix plus 100 times 100 characters, so its size shows full expansion for
    // written and defaulted attributes alike.
    EXPECT_EQ(start->size(), std::string("start a v=").size() + 100 * 100);
  }
}

// Declarations that no scan of the written text finds: built by parameter entities out of
// character references, or reaching another entity through a decoded "&#38;". The library reads
// them all the same, so they are measured as it will read them: each document ends the parse.
TEST(XMLParser, EntitiesHiddenBehindCharacterReferencesAreMeasuredToo) {
  std::string refs;
  for (int i = 0; i < 20000; ++i) refs += "&e;";
  const std::string big(1000, 'x');
  const std::string entity = "<!ENTITY e \"" + big + "\">";
  // The references for the angle brackets are decoded when a parameter entity holding this text is
  // declared, so a real declaration appears only where that entity is used.
  const std::string hiddenEntity = "&#60;!ENTITY e '" + big + "'&#62;";
  const std::string defaults = "<!ATTLIST a v CDATA \"" + refs + "\">";
  const std::string hiddenDefaults = "&#60;!ATTLIST a v CDATA '" + refs + "'&#62;";
  std::string twice;
  // The value of f decodes to a reference to e, so each of these yields the 1000 characters of e.
  for (int i = 0; i < 20000; ++i) twice += "&f;";
  // In the nested case %d; declares i, whose value still holds encoded brackets. Declaring i
  // decodes those, and only %i; then declares e. Each document again asks for 20 million
  // characters.
  const struct {
    const char* what;
    std::string subset;
  } cases[] = {
      {"entity in a parameter entity", "<!ENTITY % d \"" + hiddenEntity + "\">\n%d;\n" + defaults},
      {"defaults in a parameter entity", entity + "\n<!ENTITY % d \"" + hiddenDefaults + "\">\n%d;"},
      {"both, hex references", "<!ENTITY % d \"&#x3C;!ENTITY e '" + big + "'&#x3E;" + hiddenDefaults + "\">\n%d;"},
      {"parameter entity inside another",
       "<!ENTITY % d \"&#60;!ENTITY &#37; i &#34;&#38;#60;!ENTITY e '" + big + "'&#38;#62;&#34;&#62;\">\n%d;\n%i;\n" +
           defaults},
      {"one entity through a decoded ampersand", entity + "\n<!ENTITY f \"&#38;e;\">\n<!ATTLIST a v CDATA \"" + twice + "\">"},
  };
  CXMLParserXerces parser;
  for (const auto& c : cases) {
    const std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n" + c.subset + "\n]>\n<a/>";
    Recorder handler;
    EXPECT_FALSE(parser.ParseBuffer(document, &handler)) << c.what;
    EXPECT_NE(handler.GetErrorText().str().find(L"characters"), std::wstring::npos) << c.what;
    EXPECT_EQ(std::count_if(handler.events.begin(), handler.events.end(),
                            [](const std::string& e) { return e.starts_with("start "); }),
              0)
        << c.what;
  }
  // The same constructions in proportion to the document are read, their defaults expanded.
  Recorder handler;
  // The value of d decodes to an entity e with the text xy and a default of two references to e,
  // which gives xyxy.
  EXPECT_TRUE(parser.ParseBuffer("<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY % d \"&#60;!ENTITY e 'xy'&#62;"
                                 "&#60;!ATTLIST a v CDATA '&#38;e;&#38;e;'&#62;\">\n%d;\n]>\n<a/>",
                                 &handler));
  EXPECT_NE(std::find(handler.events.begin(), handler.events.end(), "start a v=xyxy"), handler.events.end())
      << ::testing::PrintToString(handler.events);
}

// `utf8` in `encoding`, by glibc's converter rather than the library's own.
std::string Encoded(const std::string& utf8, const char* encoding) {
  // The target encoding is the first argument and the source the second.
  const iconv_t cd = iconv_open(encoding, "UTF-8");
  // An unknown encoding gives an empty string, as a failed conversion does below, and the caller
  // asserts against that.
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // Four output bytes for each input byte cover the widest case used here, UCS-4, where an ASCII
  // character grows from one byte to four.
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  // The call advances the pointers and lowers the remaining counts, so outLeft afterwards is the
  // unused tail that the resize cuts off.
  const std::size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - outLeft);
  return out;
}

// A document in another encoding is measured as the library decodes it: written in UTF-16, UCS-4,
// EBCDIC or Latin-1 (with an entity name outside ASCII), an entity far beyond the document's size
// still ends the parse, and one in proportion is read.
TEST(XMLParser, EntitiesAreMeasuredInEveryEncodingTheLibraryReads) {
  // Where no encoding is declared and no mark is written, the library has to recognise the byte
  // layout from the first characters.
  const struct {
    const char* encoding;  // as glibc names it
    const char* declared;  // in the document's declaration, if any
    bool byteOrderMark;
  } cases[] = {
      {"UTF-16LE", "UTF-16", true},  {"UTF-16BE", nullptr, false}, {"UTF-16LE", nullptr, false},
      {"UCS-4BE", "ISO-10646-UCS-4", false}, {"IBM037", "IBM037", false},
      {"ISO-8859-1", "ISO-8859-1", false},
  };
  CXMLParserXerces parser;
  for (const auto& c : cases) {
    // The far variant produces 20000 times 1000 characters, the other one 10 times 3.
    for (const bool far : {true, false}) {
      // This letter takes two bytes in UTF-8 but one in Latin-1, so the references match the
      // entity only if names are decoded by the document's encoding.
      const std::string name = std::string(c.encoding) == "ISO-8859-1" ? "\xC3\xA9" : "e";
      std::string refs;
      for (int i = 0; i < (far ? 20000 : 10); ++i) refs += "&" + name + ";";
      const std::string declaration =
          c.declared ? std::string("<?xml version=\"1.0\" encoding=\"") + c.declared + "\"?>" : "<?xml version=\"1.0\"?>";
      // The mark is written in UTF-8 and converted with the rest, because the converter adds none
      // when the byte order is part of the encoding name.
      const std::string document = (c.byteOrderMark ? "\xEF\xBB\xBF" : "") + declaration + "\n<!DOCTYPE a [\n<!ENTITY " +
                                   name + " \"" + std::string(far ? 1000 : 3, 'x') + "\">\n]>\n<a v=\"" + refs +
                                   "\"/>";
      const std::string encoded = Encoded(document, c.encoding);
      // An empty buffer would parse successfully and hide a failed conversion.
      ASSERT_FALSE(encoded.empty()) << c.encoding;
      Recorder handler;
      const bool read = parser.ParseBuffer(encoded, &handler);
      const auto starts = std::count_if(handler.events.begin(), handler.events.end(),
                                        [](const std::string& e) { return e.starts_with("start "); });
      if (far) {
        EXPECT_FALSE(read) << c.encoding;
        EXPECT_NE(handler.GetErrorText().str().find(L"characters"), std::wstring::npos) << c.encoding;
        EXPECT_EQ(handler.GetErrorLine(), 4) << c.encoding;
        EXPECT_EQ(starts, 0) << c.encoding;
      } else {
        EXPECT_TRUE(read) << c.encoding;
        EXPECT_NE(std::find(handler.events.begin(), handler.events.end(), "start a v=" + std::string(30, 'x')),
                  handler.events.end())
            << c.encoding << ::testing::PrintToString(handler.events);
      }
    }
  }
}

}  // namespace
