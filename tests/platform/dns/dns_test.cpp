#include "platform/dns/dns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plat::DnsRecord;
using plat::DnsSection;

// A reply to "www.vek.test A" as a server sends it, names compressed:
//   header     12 34 81 80, 1 question, 4 answers, 1 authority, 1 additional
//   @12        question www.vek.test A IN
//   @30 answer www.vek.test CNAME res.vek.test   ("res" at @42, then a pointer to "vek" at @16)
//   @48 answer res.vek.test A 10.0.0.1           (owner: pointer to @42)
//   @64 answer res.vek.test A 10.0.0.2
//   @80 answer res.vek.test A with five data bytes (not an address)
//   @97 authority vek.test NS ns.vek.test        ("ns" at @109)
//   @114 additional ns.vek.test A 10.0.0.9       (owner: pointer to @109)
// clang-format off
const BYTE kReply[] = {
    0x12, 0x34, 0x81, 0x80, 0x00, 0x01, 0x00, 0x04, 0x00, 0x01, 0x00, 0x01,
    // question
    3, 'w', 'w', 'w', 3, 'v', 'e', 'k', 4, 't', 'e', 's', 't', 0, 0x00, 0x01, 0x00, 0x01,
    // CNAME
    0xC0, 0x0C, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x06, 3, 'r', 'e', 's', 0xC0, 0x10,
    // A 10.0.0.1, A 10.0.0.2
    0xC0, 0x2A, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x04, 10, 0, 0, 1,
    0xC0, 0x2A, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x04, 10, 0, 0, 2,
    // A with five data bytes
    0xC0, 0x2A, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x05, 10, 0, 0, 3, 4,
    // NS
    0xC0, 0x10, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x05, 2, 'n', 's', 0xC0, 0x10,
    // additional A 10.0.0.9
    0xC0, 0x6D, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x04, 10, 0, 0, 9,
};
// clang-format on

TEST(ParseDnsReply, GivesEveryRecordWithItsExpandedOwnerAndSection) {
  static_assert(sizeof kReply == 130);
  std::vector<DnsRecord> records;
  ASSERT_TRUE(plat::ParseDnsReply(kReply, sizeof kReply, records));
  struct Expected {
    const char* owner;
    WORD type;
    DnsSection section;
    std::array<BYTE, 4> ipv4;
  };
  const Expected expected[] = {
      {"www.vek.test", DNS_TYPE_CNAME, DnsSection::Answer, {0, 0, 0, 0}},
      {"res.vek.test", DNS_TYPE_A, DnsSection::Answer, {10, 0, 0, 1}},
      {"res.vek.test", DNS_TYPE_A, DnsSection::Answer, {10, 0, 0, 2}},
      {"vek.test", 2, DnsSection::Authority, {0, 0, 0, 0}},
      {"ns.vek.test", DNS_TYPE_A, DnsSection::Additional, {10, 0, 0, 9}},
  };
  ASSERT_EQ(records.size(), std::size(expected));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].ownerName, expected[i].owner);
    EXPECT_EQ(records[i].type, expected[i].type);
    EXPECT_EQ(records[i].section, expected[i].section);
    EXPECT_EQ(records[i].ipv4, expected[i].ipv4);
  }
}

TEST(ParseDnsReply, RefusesWhatDoesNotParse) {
  std::vector<DnsRecord> records;
  // Cut inside the second A record; a header alone announcing records; nothing at all.
  EXPECT_FALSE(plat::ParseDnsReply(kReply, 70, records));
  EXPECT_TRUE(records.empty());
  EXPECT_FALSE(plat::ParseDnsReply(kReply, 12, records));
  EXPECT_FALSE(plat::ParseDnsReply(kReply, 0, records));
  // A pointer that points at itself never ends a name.
  std::vector<BYTE> looping(std::begin(kReply), std::end(kReply));
  looping[48] = 0xC0;
  looping[49] = 48;
  EXPECT_FALSE(plat::ParseDnsReply(looping.data(), looping.size(), records));
}

TEST(SystemDnsResolver, ANumericAddressAnswersForItselfAndAnEmptyNameFails) {
  plat::SystemDnsResolver resolver;
  std::vector<DnsRecord> records;
  ASSERT_TRUE(resolver.QueryA("127.0.0.7", records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].ownerName, "127.0.0.7");
  EXPECT_EQ(records[0].type, DNS_TYPE_A);
  EXPECT_EQ(records[0].section, DnsSection::Answer);
  EXPECT_EQ(records[0].ipv4, (std::array<BYTE, 4>{127, 0, 0, 7}));

  EXPECT_FALSE(resolver.QueryA("", records));
  EXPECT_TRUE(records.empty());
  EXPECT_FALSE(resolver.QueryA(std::string("a\0b", 3), records));
}

class OneNameResolver : public plat::DnsResolver {
public:
  bool QueryA(const std::string& name, std::vector<DnsRecord>& records) override {
    asked.push_back(name);
    records.clear();
    return false;
  }
  std::vector<std::string> asked;
};

TEST(ScopedDnsResolver, ReplacesTheResolverForItsScope) {
  plat::DnsResolver* const before = &plat::CurrentDnsResolver();
  OneNameResolver outer;
  OneNameResolver inner;
  {
    plat::ScopedDnsResolver a(outer);
    {
      plat::ScopedDnsResolver b(inner);
      std::vector<DnsRecord> records;
      EXPECT_FALSE(plat::CurrentDnsResolver().QueryA("x.test", records));
    }
    EXPECT_EQ(&plat::CurrentDnsResolver(), &outer);
  }
  EXPECT_EQ(&plat::CurrentDnsResolver(), before);
  EXPECT_EQ(inner.asked, std::vector<std::string>{"x.test"});
  EXPECT_TRUE(outer.asked.empty());
}

}  // namespace
