/*
 * Checks how a registration server's XML answer becomes a CRegReply. Most tests pass text through
 * the shared parser and compare the record, or the error text when parsing fails. The last test
 * calls the element handler directly, because an XML parser rejects badly nested tags itself and
 * would not let such calls through. The record is filled from Login elements only, and a
 * well-formed document without one still parses.
 */
#include "net/reg_server_xml.h"

#include "core/xml_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

using namespace Vekra;

namespace {

bool ParseText(const std::string& text, CRegReply& reply, CString& error) {
  return CRegServerXMLParser::GetInstance()->Parse(reinterpret_cast<const BYTE*>(text.data()), text.size(), reply,
                                                   error);
}

TEST(RegServerXml, EveryAttributeOfASuccessReply) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Login Success=\"1\" Message=\"Welcome &amp; hi\" Nickname=\"nick\" Email=\"a@b.example\" Password=\"pw\" "
      "Show=\"login\" Note=\"n\" Gender=\"F\" YOB=\"1990\" MOB=\"7\" DOB=\"31\" FirstName=\"J\xc3\xa9r\xc3\xb4me\" "
      "LastName=\"Doe\" UID=\"123456789012\"/>";
  CRegReply reply;
  CString error;
  ASSERT_TRUE(ParseText(text, reply, error)) << error.str().size();
  EXPECT_EQ(reply.success, 1);
  EXPECT_EQ(reply.message, L"Welcome & hi");
  EXPECT_EQ(reply.nickname, L"nick");
  EXPECT_EQ(reply.email, L"a@b.example");
  EXPECT_EQ(reply.password, L"pw");
  EXPECT_EQ(reply.show, L"login");
  EXPECT_EQ(reply.note, L"n");
  // The two-byte UTF-8 sequences in the text come out as single characters: c3 a9 as U+00E9 and c3
  // b4 as U+00F4.
  EXPECT_EQ(reply.firstName, L"J\u00e9r\u00f4me");
  EXPECT_EQ(reply.lastName, L"Doe");
  EXPECT_EQ(reply.gender, 2);
  EXPECT_EQ(reply.birthYear, 1990);
  EXPECT_EQ(reply.birthMonth, 7);
  EXPECT_EQ(reply.birthDay, 31);
  EXPECT_EQ(reply.userId, 123456789012LL);
}

// Days outside 1 to 31 and months outside 1 to 12 become 0, and so does a gender other than a
// capital M or F. Success is reduced to 0 or 1, so 7 gives 1. The year is passed on unchecked,
// even when negative.
TEST(RegServerXml, FieldsOutsideTheirRangeStayZero) {
  const struct {
    const char* attributes;
    int success, gender, day, month, year;
  } cases[] = {
      {"Success=\"0\" Gender=\"M\" DOB=\"1\" MOB=\"12\"", 0, 1, 1, 12, 0},
      {"Success=\"7\" Gender=\"m\" DOB=\"32\" MOB=\"13\" YOB=\"-5\"", 1, 0, 0, 0, -5},
      {"Gender=\"X\" DOB=\"0\" MOB=\"0\"", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    CRegReply reply;
    reply.gender = 9;  // cleared when the element starts
    CString error;
    ASSERT_TRUE(ParseText(std::string("<Login ") + c.attributes + "/>", reply, error)) << c.attributes;
    EXPECT_EQ(reply.success, c.success) << c.attributes;
    EXPECT_EQ(reply.gender, c.gender) << c.attributes;
    EXPECT_EQ(reply.birthDay, c.day) << c.attributes;
    EXPECT_EQ(reply.birthMonth, c.month) << c.attributes;
    EXPECT_EQ(reply.birthYear, c.year) << c.attributes;
  }
}

TEST(RegServerXml, OtherElementsAreReadPastAndOnlyLoginFillsTheRecord) {
  CRegReply reply;
  CString error;
  ASSERT_TRUE(ParseText("<Reply><Other Success=\"1\"/><Login Success=\"1\" UID=\"5\"/></Reply>", reply, error));
  EXPECT_EQ(reply.userId, 5);
  // Emptied by hand so that the 0 checked below cannot be mixed up with the success of the first
  // document.
  reply = CRegReply{};
  ASSERT_TRUE(ParseText("<Other Success=\"1\" UID=\"5\"/>", reply, error));
  EXPECT_EQ(reply.success, 0);
}

TEST(RegServerXml, MalformedRepliesFailWithTheParsersPlace) {
  // In turn: an element left open, an attribute without quotes, text without an element, and a
  // second root element.
  for (const char* text : {"<Login Success=\"1\">", "<Login Success=1/>", "not xml at all", "<Login/><Login/>"}) {
    CRegReply reply;
    CString error;
    EXPECT_FALSE(ParseText(text, reply, error)) << text;
    const std::wstring message = error.str();
    EXPECT_NE(message.find(L" Line "), std::wstring::npos) << text;
    EXPECT_NE(message.find(L" Col "), std::wstring::npos) << text;
  }
  CRegReply reply;
  CString error;
  // A null buffer of length 0 is reported as a failure too.
  EXPECT_FALSE(CRegServerXMLParser::GetInstance()->Parse(nullptr, 0, reply, error));
}

TEST(RegServerXml, AnEntityBombIsRefused) {
  CRegReply reply;
  CString error;
  // The fixture is the well-known document whose nested entities multiply on expansion. Parsing
  // must stop with an error and leave the record without a success.
  EXPECT_FALSE(ParseText(vektest::ReadFile(vektest::FixturePath("xml/billion_laughs.xml")), reply, error));
  EXPECT_FALSE(error.IsEmpty());
  EXPECT_EQ(reply.success, 0);
}

TEST(RegServerXml, TheParsersErrorTextCarriesLineAndColumn) {
  CRegReply reply;
  CString error;
  ASSERT_FALSE(ParseText("<Login>\n  <a></b>\n</Login>", reply, error));
  EXPECT_NE(error.str().find(L" Line 2 Col "), std::wstring::npos);
}

TEST(RegServerXml, ClosingTokensThatDoNotNestFailTheParse) {
  CRegReply reply;
  // Pairs each element code with the hash of its name. The last entry marks the end of the table
  // and is also what an unknown name is resolved to.
  const std::pair<int, std::uint32_t> codes[2] = {{kRegElementLogin, CXMLUtils::HashXMLName("Login")},
                                                  {kRegElementEnd, CXMLUtils::HashXMLName("LastinArray")}};
  CRegServerXMLHandler empty(reply, codes);
  empty.EndElement("Login");
  EXPECT_TRUE(empty.Failed());
  EXPECT_EQ(empty.GetErrorText(), L"Syntax - Closing token [Login] arrived but stack was already empty!");

  CRegServerXMLHandler crossed(reply, codes);
  crossed.StartElement("Login", nullptr);
  EXPECT_EQ(crossed.CurrentCode(), kRegElementLogin);
  // "Other" is not in the table, so the message calls it by the end entry's name, LastinArray,
  // while the open element is still named Login.
  crossed.EndElement("Other");
  EXPECT_TRUE(crossed.Failed());
  EXPECT_EQ(crossed.GetErrorText(), L"Syntax - Closing token [LastinArray] arrived but different token on stack: Login");

  CRegServerXMLHandler nested(reply, codes);
  // Unknown elements are pushed and popped like known ones, so they must balance as well; at the
  // end the stack is empty.
  nested.StartElement("Other", nullptr);
  nested.StartElement("Login", nullptr);
  nested.EndElement("Login");
  nested.EndElement("Other");
  EXPECT_FALSE(nested.Failed());
  EXPECT_EQ(nested.Depth(), 0u);
}

}  // namespace
