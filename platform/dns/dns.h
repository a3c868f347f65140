// Name resolution with the records of the answer: the A records of a name, each with its owner
// name and the section it came in, as a DNS answer lists them.
//
// Every lookup goes through one replaceable resolver, so tests answer names themselves and never
// ask a real DNS server. The system resolver asks the configured servers (res_nquery) and reads
// the answer message; a name they do not answer (the hosts file, a numeric address) is then looked
// up the ordinary way (getaddrinfo) and its addresses come back as answer records of its
// canonical name. Lookups block the calling thread; each call is independent, so any thread may
// resolve.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/base.h"

inline constexpr WORD DNS_TYPE_A = 1;
inline constexpr WORD DNS_TYPE_CNAME = 5;

namespace plat {

// The message section a record stood in; the numbers are the section bits of a record's flags.
enum class DnsSection : std::uint8_t { Question = 0, Answer = 1, Authority = 2, Additional = 3 };

struct DnsRecord {
  std::string ownerName;  // without the final dot
  WORD type = 0;          // DNS_TYPE_A, DNS_TYPE_CNAME, ...
  DnsSection section = DnsSection::Answer;
  std::array<BYTE, 4> ipv4{};  // the address of an A record, most significant byte first
};

class DnsResolver {
public:
  virtual ~DnsResolver() = default;
  // The records of the reply to an A query for `name`, in message order. False when the lookup
  // failed (no such name, no server, a malformed reply); `records` is then empty.
  [[nodiscard]] virtual bool QueryA(const std::string& name, std::vector<DnsRecord>& records) = 0;
};

class SystemDnsResolver final : public DnsResolver {
public:
  [[nodiscard]] bool QueryA(const std::string& name, std::vector<DnsRecord>& records) override;
};

// The resolver in use: the system resolver unless a test installed another.
DnsResolver& CurrentDnsResolver();

// Installs `resolver` for the scope's lifetime; restores the previous one on exit.
class ScopedDnsResolver {
public:
  explicit ScopedDnsResolver(DnsResolver& resolver);
  ~ScopedDnsResolver();
  ScopedDnsResolver(const ScopedDnsResolver&) = delete;
  ScopedDnsResolver& operator=(const ScopedDnsResolver&) = delete;

private:
  DnsResolver* m_previous;
};

// The records of the answer, authority and additional sections of a DNS reply message (RFC 1035),
// in message order. An A record of another class than IN, or whose data is not four bytes, is left
// out. False for a message that does not parse.
[[nodiscard]] bool ParseDnsReply(const BYTE* message, std::size_t length, std::vector<DnsRecord>& records);

}  // namespace plat
