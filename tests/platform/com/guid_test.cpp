/*
 * Checks GUID text in both directions: writing gives upper case with braces, while parsing takes
 * either case and refuses any other deviation in the table.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

namespace {

// The fourth text group is the first two bytes of the array, and the 0x00 byte shows that leading
// zeros are written.
constexpr GUID kGuid{0x624D5EEE, 0xC730, 0x47F5, {0x9A, 0x58, 0x23, 0x78, 0x97, 0x00, 0xC2, 0x20}};

TEST(GuidText, WritesUpperCaseWithBraces) {
  EXPECT_EQ(plat::com::GuidToString(kGuid), L"{624D5EEE-C730-47F5-9A58-23789700C220}");
  wchar_t small[38];
  // The text has 38 characters and needs a terminator, so 38 is one short and returns 0. With 39
  // the returned count includes the terminator.
  EXPECT_EQ(StringFromGUID2(kGuid, small, 38), 0);
  wchar_t buf[39];
  EXPECT_EQ(StringFromGUID2(kGuid, buf, 39), 39);
  EXPECT_STREQ(buf, L"{624D5EEE-C730-47F5-9A58-23789700C220}");
}

TEST(GuidText, ParsesOrRefuses) {
  struct Case {
    const wchar_t* text;
    bool ok;
  };
  const Case cases[] = {
      {L"{624D5EEE-C730-47F5-9A58-23789700C220}", true},
      {L"{624d5eee-c730-47f5-9a58-23789700c220}", true},
      {L"{624d5EEE-c730-47F5-9a58-23789700C220}", true},
      {L"624D5EEE-C730-47F5-9A58-23789700C220}", false},   // opening brace missing
      {L"{624D5EEE-C730-47F5-9A58-23789700C220", false},   // closing brace missing
      {L"624D5EEE-C730-47F5-9A58-23789700C220", false},    // no braces
      {L"{624D5EEE-C730-47F5-9A58-23789700C22}", false},   // one digit short
      {L"{624D5EEE-C730-47F5-9A58-23789700C2200}", false}, // one digit long
      {L"{624D5EEE-C730-47F5-9A58-23789700C22G}", false},  // not hex
      {L"{624D5EEE+C730-47F5-9A58-23789700C220}", false},  // wrong separator
      {L"{624D5EEEC-730-47F5-9A58-23789700C220}", false},  // separator moved
      {L"", false},
  };
  for (const Case& c : cases) {
    GUID g{};
    EXPECT_EQ(plat::com::ParseGuid(c.text, g), c.ok) << std::wstring(c.text).size();
    if (c.ok) {
      EXPECT_EQ(g, kGuid);
    }
    CLSID clsid{};
    // Must accept and refuse the same texts as ParseGuid, reporting a refusal as CO_E_CLASSSTRING.
    EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.ok ? S_OK : CO_E_CLASSSTRING);
  }
}

TEST(GuidText, RoundTripsEveryByte) {
  // All sixteen bytes differ, so any swapped pair would show.
  const GUID g{0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  GUID back{};
  ASSERT_TRUE(plat::com::ParseGuid(plat::com::GuidToString(g), back));
  EXPECT_EQ(back, g);
}

}  // namespace
