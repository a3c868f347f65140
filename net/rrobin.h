// The server address round robin. A server is named by a host whose DNS answer holds several
// IPv4 addresses; for each request one of them is chosen: one never tried first (in random
// order), else the one whose success lies furthest back, else the one marked old or failed
// longest ago. Owners report every outcome back, and outcomes older than two hours are dropped.
//
// The chosen address is not written into the URL: the request keeps its host name (for the Host
// header and certificate checks) and the transfer is pinned to the address
// (CUrlDownloader::SetConnectAddress; a proxy, when one is used, resolves the name itself).
// Nothing is stored: every run starts afresh.
//
// No lock: each owner uses its own round robin from one thread at a time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/base.h"

// One outcome of using an address.
struct RRobinAddress {
  static constexpr LONG kSuccess = 1;
  static constexpr LONG kFailure = 2;
  static constexpr LONG kOld = 3;

  std::wstring address;  // dotted IPv4
  LONG port = -1;        // the port of the URL the address served
  LONG state = 0;
  LONGLONG time = 0;  // milliseconds since 1970
};

class RRobin {
public:
  static constexpr LONGLONG kExpiryMinutes = 120;

  RRobin() = default;
  virtual ~RRobin() = default;

  // Keeps the outcome under its time, replacing the address's earlier one of that state. A
  // failure also drops the address's success and old marks; an old mark drops its success. An
  // empty address is ignored.
  void SetAddressState(const RRobinAddress& record);
  // Drops every outcome older than the expiry (by the injectable clock).
  void PurgeExpired();
  // Empty when there are no candidates, or when every candidate has been seen and none has an
  // outcome left.
  std::wstring ChooseAddress(std::vector<std::wstring> candidates) const;
  bool HasEntry(const std::wstring& address) const;

  // Chooses an address for the URL's host. When one is chosen: `address` and `port` (the URL's
  // port, explicit or the scheme's usual one) receive it, and the answer is the URL to send,
  // which keeps its host name; the caller pins the transfer to `address`. Empty when the URL does
  // not split, the host does not resolve or nothing can be chosen: the caller then sends the URL
  // as it is, unpinned, and reports no outcome.
  std::wstring RebuildUrlWithAddress(const std::wstring& url, std::wstring& address, LONG& port) const;
  // An address of the host; empty when it does not resolve or nothing can be chosen.
  std::wstring ChooseAddressForHost(const std::wstring& host) const;
  // The dotted addresses of the A records in the answer section that carry the owner name of the
  // first of them (so records of another name are left out). No list when the lookup fails or
  // gives no records at all; possibly an empty one.
  static std::optional<std::vector<std::wstring>> ResolveAddresses(const std::wstring& host);

private:
  struct Entry {
    std::wstring address;
    LONG port = -1;
    LONG state = 0;
    LONGLONG time = 0;
  };
  // By time; equal times keep the order they came in.
  std::multimap<LONGLONG, Entry> m_entries;
  LONGLONG m_expiryMinutes = kExpiryMinutes;
};

// Conversions between the system's wide text and its "ANSI code page" (UTF-8 here). A length of
// -1 means a zero-terminated text; a null text gives an empty string.
std::wstring AnsiToWideString(const char* text, int length = -1);
std::string WideToAnsi(const wchar_t* text, int length = -1);
std::string WideStringToAnsi(const std::wstring& text);
