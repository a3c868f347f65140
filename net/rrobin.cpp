/*
 * Picks an address for a host from its DNS answer, guided by the outcomes reported for earlier
 * picks. ResolveAddresses turns the answer into candidates and ChooseAddress ranks them against
 * the recorded outcomes; neither records anything, so the rotation advances only when the owner
 * calls SetAddressState. Outcomes sit in a map ordered by time, which makes expiry a cut at the
 * front and lets a forward walk meet the oldest first.
 */
#include "net/rrobin.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <set>
#include <utility>

#include "core/time_utils.h"
#include "platform/dns/dns.h"
#include "platform/http/url.h"
#include "platform/text/convert.h"

namespace {

bool SameDnsName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, whatever the locale, as DNS names compare.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

void RRobin::SetAddressState(const RRobinAddress& record) {
  if (record.address.empty()) return;
  // Removing the earlier entry before each insert keeps at most one per address and state, so
  // stopping at the first match is enough.
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->second.address == record.address && it->second.state == record.state) {
      m_entries.erase(it);
      break;
    }
  }
  m_entries.emplace(record.time, Entry{record.address, record.port, record.state, record.time});
  // What the new outcome overrides for the same address.
  const auto overridden = [&](LONG state) {
    if (record.state == RRobinAddress::kFailure)
      return state == RRobinAddress::kSuccess || state == RRobinAddress::kOld;
    if (record.state == RRobinAddress::kOld) return state == RRobinAddress::kSuccess;
    // A success overrides nothing: an earlier failure stays beside it until it expires, but
    // ChooseAddress looks at successes first.
    return false;
  };
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->second.address == record.address && overridden(it->second.state)) {
      it = m_entries.erase(it);
    } else {
      ++it;
    }
  }
}

void RRobin::PurgeExpired() {
  // With 120 minutes the cut lies 7,200,000 ms back; an entry exactly that old stays. Nothing else
  // in this class purges, so the owner calls this before choosing if stale outcomes must not
  // count.
  const LONGLONG oldest = static_cast<LONGLONG>(GetTimeMs64()) - m_expiryMinutes * 60'000;
  m_entries.erase(m_entries.begin(), m_entries.lower_bound(oldest));
}

bool RRobin::HasEntry(const std::wstring& address) const {
  for (const auto& [time, entry] : m_entries) {
    if (entry.address == address) return true;
  }
  return false;
}

std::wstring RRobin::ChooseAddress(std::vector<std::wstring> candidates) const {
  if (candidates.empty()) return std::wstring();
  // A sole candidate is returned whatever its outcomes, even after a failure.
  if (candidates.size() == 1) return candidates.front();
  // A Fisher-Yates shuffle: j falls in 0 to i, so at i = 2 the third candidate swaps with one of
  // the first three, possibly itself.
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const std::size_t j = static_cast<std::size_t>(std::rand() & 0x7FFF) % (i + 1);
    std::swap(candidates[i], candidates[j]);
  }
  for (const std::wstring& candidate : candidates) {
    if (!HasEntry(candidate)) return candidate;
  }
  const std::set<std::wstring> wanted(candidates.begin(), candidates.end());
  // Per address, the time of its old mark and of its failure (ordered by address, so that on
  // equal times the address that sorts first is kept).
  std::map<std::wstring, LONGLONG> oldSince;
  std::map<std::wstring, LONGLONG> failedSince;
  // Oldest first, so the first success met is the one furthest back. With A at 100 and B at 200, A
  // is chosen; once A reports success at 300, B is next. For the same reason try_emplace keeps the
  // earliest time.
  for (const auto& [time, entry] : m_entries) {
    if (!wanted.count(entry.address)) continue;
    if (entry.state == RRobinAddress::kSuccess) return entry.address;
    if (entry.state == RRobinAddress::kFailure) failedSince.try_emplace(entry.address, time);
    if (entry.state == RRobinAddress::kOld) oldSince.try_emplace(entry.address, time);
  }
  // Old marks go before failures whatever their times: an address marked old at 500 beats one that
  // failed at 100.
  for (const auto* marks : {&oldSince, &failedSince}) {
    const std::wstring* best = nullptr;
    LONGLONG bestTime = 0;
    for (const auto& [address, time] : *marks) {
      if (!best || time < bestTime) {
        best = &address;
        bestTime = time;
      }
    }
    if (best) return *best;
  }
  return std::wstring();
}

std::wstring RRobin::RebuildUrlWithAddress(const std::wstring& url, std::wstring& address, LONG& port) const {
  plat::UrlComponents parts;
  if (!plat::CrackUrl(plat::WideToUtf8(url), parts)) return std::wstring();
  const auto candidates = ResolveAddresses(plat::Utf8ToWide(parts.hostName));
  if (!candidates) return std::wstring();
  // Held in a local first, so `address` and `port` keep the caller's values when nothing is
  // chosen.
  std::wstring chosen = ChooseAddress(*candidates);
  if (chosen.empty()) return std::wstring();
  address = std::move(chosen);
  port = parts.port;
  return url;
}

std::wstring RRobin::ChooseAddressForHost(const std::wstring& host) const {
  const auto candidates = ResolveAddresses(host);
  return candidates ? ChooseAddress(*candidates) : std::wstring();
}

std::optional<std::vector<std::wstring>> RRobin::ResolveAddresses(const std::wstring& host) {
  std::vector<plat::DnsRecord> records;
  if (!plat::CurrentDnsResolver().QueryA(plat::WideToUtf8(host), records) || records.empty()) return std::nullopt;
  std::vector<std::wstring> addresses;
  const std::string* owner = nullptr;
  for (const plat::DnsRecord& record : records) {
    // Other records, such as aliases, are passed over; an answer without A records therefore gives
    // an empty list, for which ChooseAddress answers the empty text.
    if (record.type != DNS_TYPE_A || record.section != plat::DnsSection::Answer) continue;
    if (!owner) {
      owner = &record.ownerName;
    } else if (!SameDnsName(*owner, record.ownerName)) {
      continue;
    }
    const std::string dotted = std::to_string(record.ipv4[0]) + "." + std::to_string(record.ipv4[1]) + "." +
                               std::to_string(record.ipv4[2]) + "." + std::to_string(record.ipv4[3]);
    addresses.push_back(AnsiToWideString(dotted.c_str()));
  }
  return addresses;
}

std::wstring AnsiToWideString(const char* text, int length) {
  if (!text) return std::wstring();
  return plat::Utf8ToWide(length < 0 ? std::string_view(text)
                                     : std::string_view(text, static_cast<std::size_t>(length)));
}

std::string WideToAnsi(const wchar_t* text, int length) {
  if (!text) return std::string();
  return plat::WideToUtf8(length < 0 ? std::wstring_view(text)
                                     : std::wstring_view(text, static_cast<std::size_t>(length)));
}

std::string WideStringToAnsi(const std::wstring& text) {
  // Passing the size keeps embedded zero characters, at which a length of -1 would stop.
  return WideToAnsi(text.data(), static_cast<int>(text.size()));
}
