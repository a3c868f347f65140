/*
 * Resolves host names to IPv4 address records. A query tries a numeric address, then the DNS
 * servers, then the ordinary system lookup, and stops at the first that succeeds, emptying the
 * record list between attempts. The parser that turns a raw reply into records can also be called
 * by itself. The resolver in use sits behind one atomic pointer, which a scope object swaps and
 * later restores.
 */
#include "platform/dns/dns.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace plat {
namespace {

SystemDnsResolver g_systemResolver;
// Does not own its target: an installed resolver must live until it has been replaced and no
// thread is still using it.
std::atomic<DnsResolver*> g_resolver{&g_systemResolver};

DnsRecord ARecord(const std::string& owner, const in_addr& address) {
  DnsRecord record;
  record.ownerName = owner;
  record.type = DNS_TYPE_A;
  record.section = DnsSection::Answer;
  // s_addr is already in network byte order, so a plain copy puts the most significant byte first;
  // swapping would reverse the address.
  std::memcpy(record.ipv4.data(), &address.s_addr, 4);
  return record;
}

// Asks the configured DNS servers; false when they give no usable reply.
bool QueryServers(const std::string& name, std::vector<DnsRecord>& records) {
  // Each call has its own resolver state, so threads do not share the library's global one.
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  if (res_ninit(&state) != 0) {
    res_nclose(&state);
    return false;
  }
  std::vector<BYTE> reply(NS_MAXMSG);
  const int n = res_nquery(&state, name.c_str(), ns_c_in, ns_t_a, reply.data(), static_cast<int>(reply.size()));
  res_nclose(&state);
  if (n <= 0) return false;
  // The reported length can exceed the buffer when a reply was cut short, so it is limited to what
  // was really received.
  return ParseDnsReply(reply.data(), std::min<std::size_t>(static_cast<std::size_t>(n), reply.size()), records);
}

// The ordinary lookup (hosts file, then whatever the system configures), as answer records of the
// canonical name.
bool LookUpLocally(const std::string& name, std::vector<DnsRecord>& records) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type avoids getting each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  // Only the first entry carries the canonical name. It is copied because the list is freed before
  // the records are used.
  const std::string owner = found->ai_canonname ? found->ai_canonname : name;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    DnsRecord record = ARecord(owner, address->sin_addr);
    const bool seen =
        std::any_of(records.begin(), records.end(), [&](const DnsRecord& r) { return r.ipv4 == record.ipv4; });
    if (!seen) records.push_back(std::move(record));
  }
  freeaddrinfo(found);
  return !records.empty();
}

}  // namespace

bool SystemDnsResolver::QueryA(const std::string& name, std::vector<DnsRecord>& records) {
  records.clear();
  // The C functions below stop at a NUL, so a name with one inside would be looked up as a
  // shorter, different name.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  // A numeric address answers for itself; no server is asked.
  in_addr numeric{};
  if (inet_pton(AF_INET, name.c_str(), &numeric) == 1) {
    records.push_back(ARecord(name, numeric));
    return true;
  }
  // A reply that parses ends the search even if it holds no A record, for instance only a CNAME.
  if (QueryServers(name, records)) return true;
  records.clear();
  if (LookUpLocally(name, records)) return true;
  records.clear();
  return false;
}

bool ParseDnsReply(const BYTE* message, std::size_t length, std::vector<DnsRecord>& records) {
  records.clear();
  if (!message || length == 0 || length > NS_MAXMSG) return false;
  ns_msg parsed;
  if (ns_initparse(message, static_cast<int>(length), &parsed) != 0) return false;
  const struct {
    ns_sect sect;
    DnsSection section;
  } sections[] = {{ns_s_an, DnsSection::Answer}, {ns_s_ns, DnsSection::Authority}, {ns_s_ar, DnsSection::Additional}};
  for (const auto& [sect, section] : sections) {
    const int count = ns_msg_count(parsed, sect);
    for (int i = 0; i < count; ++i) {
      ns_rr rr;
      // One unreadable record discards the whole reply, including the records already collected.
      if (ns_parserr(&parsed, sect, i, &rr) != 0) {
        records.clear();
        return false;
      }
      DnsRecord record;
      record.ownerName = ns_rr_name(rr);
      record.type = ns_rr_type(rr);
      record.section = section;
      // Records of other types are kept with their owner and type, and `ipv4` stays zero.
      if (record.type == DNS_TYPE_A) {
        if (ns_rr_class(rr) != ns_c_in || ns_rr_rdlen(rr) != 4) continue;
        std::memcpy(record.ipv4.data(), ns_rr_rdata(rr), 4);
      }
      records.push_back(std::move(record));
    }
  }
  return true;
}

DnsResolver& CurrentDnsResolver() { return *g_resolver.load(); }

ScopedDnsResolver::ScopedDnsResolver(DnsResolver& resolver) : m_previous(g_resolver.exchange(&resolver)) {}

// Nested scopes must end in reverse order; otherwise the last one to end reinstalls a resolver
// whose own scope is already over.
ScopedDnsResolver::~ScopedDnsResolver() { g_resolver.store(m_previous); }

}  // namespace plat
