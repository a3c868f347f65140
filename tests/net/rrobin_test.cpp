/*
 * Checks how the round robin picks an address from reported outcomes, how it gets candidates from
 * DNS, and how the wide and UTF-8 text helpers convert. Outcomes go in through SetAddressState,
 * and ChooseAddress then ranks the candidates by them; PurgeExpired removes entries by age. The
 * DNS tests install a table resolver for their scope, so that ResolveAddresses,
 * ChooseAddressForHost and RebuildUrlWithAddress get records the test controls. Untried addresses
 * are ordered by the C library generator, so tests either seed it or accept any address of the
 * set.
 */
#include "net/rrobin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/dns/dns.h"
#include "platform/time/time.h"

namespace {

constexpr LONG S = RRobinAddress::kSuccess;
constexpr LONG F = RRobinAddress::kFailure;
constexpr LONG O = RRobinAddress::kOld;

const std::wstring A = L"10.0.0.1";
const std::wstring B = L"10.0.0.2";
const std::wstring C = L"10.0.0.3";

// The port is 80 throughout, so the cases differ only in address, state and time.
RRobinAddress Outcome(const std::wstring& address, LONG state, LONGLONG time) {
  return RRobinAddress{address, 80, state, time};
}

// Together the cases fix this ranking: untried addresses, then the oldest success, the oldest old
// mark and last the oldest failure. An address has one current state, so a new report replaces the
// earlier one, whatever its kind.
TEST(RRobin, ChoosesByTheReportedOutcomes) {
  struct Case {
    const char* what;
    std::vector<RRobinAddress> reports;
    std::vector<std::wstring> candidates;
    std::wstring expected;
  };
  const Case cases[] = {
      {"the oldest success", {Outcome(A, S, 100), Outcome(B, S, 200)}, {A, B}, A},
      {"a newer success moves it back", {Outcome(A, S, 100), Outcome(B, S, 200), Outcome(A, S, 300)}, {A, B}, B},
      {"an older success beats a failure", {Outcome(B, F, 100), Outcome(A, S, 500)}, {A, B}, A},
      {"old before failure", {Outcome(A, F, 100), Outcome(B, O, 200)}, {A, B}, B},
      {"the oldest old mark", {Outcome(A, O, 300), Outcome(B, O, 200)}, {A, B}, B},
      {"the oldest failure", {Outcome(A, F, 200), Outcome(B, F, 100)}, {A, B}, B},
      {"a failure drops the success", {Outcome(A, S, 100), Outcome(B, F, 120), Outcome(A, F, 150)}, {A, B}, B},
      {"a failure drops the old mark", {Outcome(A, O, 100), Outcome(B, O, 120), Outcome(A, F, 150)}, {A, B}, B},
      {"an old mark drops the success", {Outcome(A, S, 100), Outcome(A, O, 150), Outcome(B, S, 200)}, {A, B}, B},
      {"a repeated outcome keeps only the later time",
       {Outcome(A, S, 100), Outcome(A, S, 300), Outcome(B, S, 200)},
       {A, B},
       B},
      {"equal times: the address that sorts first", {Outcome(B, F, 100), Outcome(A, F, 100)}, {B, A}, A},
      {"an address never tried comes first", {Outcome(A, S, 100), Outcome(B, S, 200)}, {A, B, C}, C},
      {"others' outcomes do not count", {Outcome(C, S, 50), Outcome(A, F, 100), Outcome(B, O, 200)}, {A, B}, B},
      {"an empty address is no outcome", {Outcome(L"", S, 50), Outcome(A, F, 100), Outcome(B, O, 200)}, {A, B}, B},
      {"one candidate is chosen as it is", {Outcome(A, F, 100)}, {A}, A},
      {"no candidate, no choice", {Outcome(A, S, 100)}, {}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case keeps the reports of one from affecting the next.
    RRobin robin;
    // The reports are fed in the order listed, which matters when an address appears twice: A at
    // 100 and again at 300 counts as 300, so B at 200 is the older success.
    for (const RRobinAddress& report : c.reports) robin.SetAddressState(report);
    EXPECT_EQ(robin.ChooseAddress(c.candidates), c.expected);
  }
}

// An entry exists whatever its state is. A report for the empty address is dropped, so it cannot
// turn up later as a known one.
TEST(RRobin, HasEntryForAnyStateAndNeverForTheEmptyAddress) {
  RRobin robin;
  robin.SetAddressState(Outcome(L"", S, 10));
  EXPECT_FALSE(robin.HasEntry(L""));
  robin.SetAddressState(Outcome(A, O, 10));
  robin.SetAddressState(Outcome(B, F, 10));
  EXPECT_TRUE(robin.HasEntry(A));
  EXPECT_TRUE(robin.HasEntry(B));
  EXPECT_FALSE(robin.HasEntry(C));
}

// The limit of 7,200,000 ms is inclusive: an entry of exactly that age stays, and one millisecond
// more removes it. B is reported one millisecond after A, so the two disappear in separate purges.
TEST(RRobin, PurgeDropsWhatIsOlderThanTwoHours) {
  plat::ManualClock clock;
  plat::ScopedClock scoped(clock);
  // Read after the manual clock is installed, so that the outcome times and the purge use the same
  // clock.
  const LONGLONG t = plat::WallMilliseconds();
  RRobin robin;
  robin.SetAddressState(Outcome(A, S, t));
  robin.SetAddressState(Outcome(B, F, t + 1));
  clock.AdvanceMs(7'200'000);
  robin.PurgeExpired();
  EXPECT_TRUE(robin.HasEntry(A));
  EXPECT_TRUE(robin.HasEntry(B));
  clock.AdvanceMs(1);
  robin.PurgeExpired();
  EXPECT_FALSE(robin.HasEntry(A));
  EXPECT_TRUE(robin.HasEntry(B));
  clock.AdvanceMs(1);
  robin.PurgeExpired();
  EXPECT_FALSE(robin.HasEntry(B));
}

// No outcome is reported here, so both candidates count as untried in every pass and only the
// shuffle decides.
TEST(RRobin, UnseenCandidatesGoInTheShuffledOrderOfTheCLibraryGenerator) {
  RRobin robin;
  std::set<std::wstring> chosen;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    // Two candidates: the second trades places with position (rand() & 0x7FFF) % 2.
    std::srand(seed);
    // Predicts the draw that ChooseAddress will make. An even value selects position 0, so the
    // second candidate moves to the front; an odd one leaves it in place.
    const bool swapped = ((std::rand() & 0x7FFF) % 2) == 0;
    // The prediction used up one number. Seeding again makes ChooseAddress draw the same one.
    std::srand(seed);
    const std::wstring first = robin.ChooseAddress({A, B});
    EXPECT_EQ(first, swapped ? B : A) << seed;
    chosen.insert(first);
  }
  // Both orders must have occurred in the 40 seeds; otherwise the loop would have tested only one
  // side of the swap.
  EXPECT_EQ(chosen, (std::set<std::wstring>{A, B}));
}

// Answers one name with the records it was given.
class TableResolver : public plat::DnsResolver {
public:
  // The name is noted before any check, so lookups that fail are recorded too. An empty table
  // still returns true, which lets a test tell a lookup without records from a failed one.
  bool QueryA(const std::string& name, std::vector<plat::DnsRecord>& out) override {
    asked.push_back(name);
    out.clear();
    if (name != host || fail) return false;
    out = records;
    return true;
  }
  std::string host = "res.vek.test";
  bool fail = false;
  std::vector<plat::DnsRecord> records;
  std::vector<std::string> asked;
};

plat::DnsRecord Record(const std::string& owner, WORD type, plat::DnsSection section, std::array<BYTE, 4> ip) {
  return plat::DnsRecord{owner, type, section, ip};
}

TEST(RRobin, ResolveTakesTheAnswerAddressesOfTheFirstOwnerName) {
  using plat::DnsSection;
  TableResolver resolver;
  plat::ScopedDnsResolver scoped(resolver);
  resolver.records = {
      Record("res.vek.test", DNS_TYPE_CNAME, DnsSection::Answer, {}),
      Record("edge.vek.test", DNS_TYPE_A, DnsSection::Answer, {10, 0, 0, 1}),
      Record("other.vek.test", DNS_TYPE_A, DnsSection::Answer, {10, 0, 0, 5}),
      Record("EDGE.vek.test", DNS_TYPE_A, DnsSection::Answer, {10, 0, 0, 2}),
      Record("edge.vek.test", DNS_TYPE_A, DnsSection::Additional, {10, 0, 0, 9}),
      Record("edge.vek.test", DNS_TYPE_A, DnsSection::Authority, {10, 0, 0, 8}),
      Record("edge.vek.test", DNS_TYPE_A, DnsSection::Answer, {192, 168, 200, 254}),
  };
  const auto addresses = RRobin::ResolveAddresses(L"res.vek.test");
  ASSERT_TRUE(addresses.has_value());
  EXPECT_EQ(*addresses, (std::vector<std::wstring>{L"10.0.0.1", L"10.0.0.2", L"192.168.200.254"}));
  // The whole list came from one query, made for the host as given; the CNAME target is not asked
  // for separately.
  EXPECT_EQ(resolver.asked, std::vector<std::string>{"res.vek.test"});

  // No A record in the answer: a list, but empty, and nothing to choose.
  resolver.records = {Record("res.vek.test", DNS_TYPE_CNAME, DnsSection::Answer, {})};
  // The lookup did bring a record, so there is a list, though it holds no address. Callers must
  // check for emptiness as well as for a missing value.
  ASSERT_TRUE(RRobin::ResolveAddresses(L"res.vek.test").has_value());
  EXPECT_TRUE(RRobin::ResolveAddresses(L"res.vek.test")->empty());
  EXPECT_EQ(RRobin().ChooseAddressForHost(L"res.vek.test"), L"");

  // A failed lookup, and one without any record: no list.
  resolver.records.clear();
  // Here the lookup returns true but brings no record at all, which counts the same as a failure.
  EXPECT_FALSE(RRobin::ResolveAddresses(L"res.vek.test").has_value());
  resolver.fail = true;
  EXPECT_FALSE(RRobin::ResolveAddresses(L"res.vek.test").has_value());
}

// The URL is returned as it was, while address and port go into the out parameters. Without a port
// in the URL the scheme supplies it: 443 for https, 80 for http.
TEST(RRobin, RebuildKeepsTheUrlAndNamesTheChosenAddressAndPort) {
  using plat::DnsSection;
  TableResolver resolver;
  plat::ScopedDnsResolver scoped(resolver);
  resolver.records = {
      Record("res.vek.test", DNS_TYPE_A, DnsSection::Answer, {10, 0, 0, 1}),
      Record("res.vek.test", DNS_TYPE_A, DnsSection::Answer, {10, 0, 0, 2}),
      Record("res.vek.test", DNS_TYPE_A, DnsSection::Answer, {10, 0, 0, 3}),
  };
  const std::set<std::wstring> all = {A, B, C};
  struct Case {
    std::wstring url;
    LONG port;
  };
  const Case cases[] = {
      {L"http://res.vek.test:8080/path?req=YWI*", 8080},
      {L"https://res.vek.test/r", 443},
      {L"http://res.vek.test", 80},
  };
  RRobin robin;
  for (const Case& c : cases) {
    std::wstring address;
    LONG port = -1;
    EXPECT_EQ(robin.RebuildUrlWithAddress(c.url, address, port), c.url);
    // Nothing has been reported to this round robin, so any of the three may be chosen; the test
    // only requires that it is one of them.
    EXPECT_TRUE(all.count(address)) << address;
    EXPECT_EQ(port, c.port);
  }

  // Nothing chosen: empty, and the out values stay as they were.
  const std::wstring failing[] = {L"not a url", L"http://elsewhere.vek.test/r"};
  for (const std::wstring& url : failing) {
    std::wstring address = L"unchanged";
    LONG port = -1;
    EXPECT_EQ(robin.RebuildUrlWithAddress(url, address, port), L"");
    EXPECT_EQ(address, L"unchanged");
    EXPECT_EQ(port, -1);
  }
  EXPECT_EQ(robin.ChooseAddressForHost(L"elsewhere.vek.test"), L"");
  EXPECT_TRUE(all.count(robin.ChooseAddressForHost(L"res.vek.test")));
}

// The lengths count units of the source text. Three bytes cover h and the two-byte é, while two
// wide characters cover the same text in the other direction. A null pointer gives an empty
// string.
TEST(AnsiText, ConvertsBetweenWideTextAndUtf8) {
  EXPECT_EQ(AnsiToWideString("h\xC3\xA9llo"), L"h\u00E9llo");
  EXPECT_EQ(AnsiToWideString("h\xC3\xA9llo", 3), L"h\u00E9");
  EXPECT_EQ(AnsiToWideString(nullptr), L"");
  EXPECT_EQ(AnsiToWideString(""), L"");
  EXPECT_EQ(WideToAnsi(L"h\u00E9llo"), "h\xC3\xA9llo");
  EXPECT_EQ(WideToAnsi(L"h\u00E9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(WideToAnsi(nullptr), "");
  // The overload for std::wstring uses the string's own length, so text after an embedded zero is
  // kept.
  EXPECT_EQ(WideStringToAnsi(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
