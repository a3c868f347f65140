/*
 * Parses one-element documents and checks what the static attribute readers of CXMLHandlerXerces
 * return for the root's attributes. WithRootAttributes builds the document from an attribute
 * string and runs the given check inside startElement, so the expectations execute in the middle
 * of the parse. The tests cover number reading with its range limits, absent and empty values,
 * length cuts, and characters written as references.
 */
#include "core/xml_handler.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "core/xml_parser.h"

namespace {

// Runs `check` with the attributes of the document's root element.
void WithRootAttributes(const std::string& attributes, const std::function<void(const xercesc::Attributes&)>& check) {
  struct Handler : CXMLHandlerXerces {
    const std::function<void(const xercesc::Attributes&)>* check = nullptr;
    bool called = false;
    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const,
                      const xercesc::Attributes& attrs) override {
      // Xerces lends the attributes for the length of this callback only, so the check must run
      // here and not after the parse.
      called = true;
      (*check)(attrs);
    }
  } handler;
  handler.check = &check;
  CXMLParserXerces parser;
  ASSERT_TRUE(parser.ParseBuffer("<?xml version=\"1.0\"?><e " + attributes + "/>", &handler));
  // The expectations sit in the callback, so a parse that never reached the root would otherwise
  // pass unnoticed.
  ASSERT_TRUE(handler.called) << attributes;
}

TEST(XMLAttributeReaders, Numbers) {
  // Reading skips leading blanks and stops at the first character that does not fit: "1.5e3" gives
  // 1 as an integer but 1500 as a double. Values beyond int are clamped to its nearest limit,
  // while the 64-bit reader keeps them.
  const struct {
    const char* value;
    int asInt;
    std::int64_t asInt64;
    double asDouble;
  } cases[] = {
      {"42", 42, 42, 42.0},
      {"  -7units", -7, -7, -7.0},
      {"+3", 3, 3, 3.0},
      {"1.5e3", 1, 1, 1500.0},
      {"abc", 0, 0, 0.0},
      {"99999999999", INT_MAX, 99999999999LL, 99999999999.0},
      {"-99999999999", INT_MIN, -99999999999LL, -99999999999.0},
  };
  for (const auto& c : cases) {
    WithRootAttributes(std::string("v=\"") + c.value + "\"", [&](const xercesc::Attributes& a) {
      EXPECT_EQ(CXMLHandlerXerces::GetAttributeInt(a, "v"), c.asInt) << c.value;
      EXPECT_EQ(CXMLHandlerXerces::GetAttributeBool(a, "v"), c.asInt != 0) << c.value;
      EXPECT_EQ(CXMLHandlerXerces::GetAttributeInt64(a, "v"), c.asInt64) << c.value;
      EXPECT_DOUBLE_EQ(CXMLHandlerXerces::GetAttributeDouble(a, "v"), c.asDouble) << c.value;
      // A start value that no case expects, so a reader that returned true without writing would
      // fail.
      LONG l = 12345;
      EXPECT_TRUE(CXMLHandlerXerces::GetAttributeLong(a, "v", &l));
      EXPECT_EQ(l, c.asInt) << c.value;
      float f = 12345.0f;
      EXPECT_TRUE(CXMLHandlerXerces::GetAttributeFloat(a, "v", &f));
      EXPECT_FLOAT_EQ(f, static_cast<float>(c.asDouble)) << c.value;
    });
  }
}

TEST(XMLAttributeReaders, MissingAndEmptyValues) {
  WithRootAttributes("empty=\"\"", [](const xercesc::Attributes& a) {
    for (const char* name : {"empty", "missing"}) {
      EXPECT_EQ(CXMLHandlerXerces::GetAttributeInt(a, name), 0) << name;
      EXPECT_FALSE(CXMLHandlerXerces::GetAttributeBool(a, name)) << name;
      EXPECT_EQ(CXMLHandlerXerces::GetAttributeInt64(a, name), 0) << name;
      EXPECT_EQ(CXMLHandlerXerces::GetAttributeDouble(a, name), 0.0) << name;
      EXPECT_EQ(CXMLHandlerXerces::GetAttributeText(a, name), "") << name;
      EXPECT_EQ(CXMLHandlerXerces::GetAttributeLongText(a, name), "") << name;
      LONG l = 5;
      EXPECT_FALSE(CXMLHandlerXerces::GetAttributeLong(a, name, &l)) << name;
      // A failed read must leave the caller's variable as it was.
      EXPECT_EQ(l, 5);
      float f = 5.0f;
      EXPECT_FALSE(CXMLHandlerXerces::GetAttributeFloat(a, name, &f)) << name;
      EXPECT_EQ(f, 5.0f);
    }
    // Only the wide reader tells an empty value from a missing one.
    CString s(L"untouched");
    EXPECT_FALSE(CXMLHandlerXerces::GetAttributeString(a, "missing", &s));
    EXPECT_EQ(s, L"untouched");
    EXPECT_TRUE(CXMLHandlerXerces::GetAttributeString(a, "empty", &s));
    EXPECT_EQ(s, L"");
  });
}

TEST(XMLAttributeReaders, TextsAreCutAtTheirLimit) {
  const std::string x2000(2000, 'x'), x12000(12000, 'x');
  std::string e600;  // 600 two-byte characters: the cut must not split one
  for (int i = 0; i < 600; ++i) e600 += "\xC3\xA9";
  WithRootAttributes("a=\"" + x2000 + "\" b=\"" + x12000 + "\" c=\"" + e600 + "\"", [&](const xercesc::Attributes& a) {
    EXPECT_EQ(CXMLHandlerXerces::GetAttributeText(a, "a"), x2000.substr(0, 1023));
    EXPECT_EQ(CXMLHandlerXerces::GetAttributeLongText(a, "a"), x2000);
    EXPECT_EQ(CXMLHandlerXerces::GetAttributeLongText(a, "b"), x12000.substr(0, 9999));
    // The limit counts bytes: 1023 would end inside the 512th two-byte character, so the cut falls
    // back to 511 whole ones, 1022 bytes.
    EXPECT_EQ(CXMLHandlerXerces::GetAttributeText(a, "c"), e600.substr(0, 1022));
    CString whole;
    ASSERT_TRUE(CXMLHandlerXerces::GetAttributeString(a, "b", &whole));
    // The wide reader has no such limit.
    EXPECT_EQ(whole.GetLength(), 12000);
  });
}

TEST(XMLAttributeReaders, TextsKeepCharactersAndEntities) {
  WithRootAttributes("t=\"caf&#233; &amp; &#x1F600;\"", [](const xercesc::Attributes& a) {
    // The last character lies beyond 16 bits, so it reaches the reader as two UTF-16 units that
    // must become one four-byte sequence.
    EXPECT_EQ(CXMLHandlerXerces::GetAttributeText(a, "t"), "caf\xC3\xA9 & \xF0\x9F\x98\x80");
    CString s;
    ASSERT_TRUE(CXMLHandlerXerces::GetAttributeString(a, "t", &s));
    EXPECT_EQ(s, L"caf\u00e9 & \U0001F600");
  });
}

}  // namespace
