/*
 * Keeps the state the module's objects share and works out where the library lies. One mutex
 * guards the host and driver pointers, while the back page's turn is an atomic flag. Both pointers
 * are held without a reference, so they must be cleared before their objects go.
 */
#include "remote_control/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "remote_control/identifiers.h"

namespace lumo {

namespace {

std::mutex g_mutex;
IWebViewHost* g_host = nullptr;
CLumoMozilla* g_driver = nullptr;
std::atomic<bool> g_backPageAdded{false};

// Percent-encodes what a path may hold but a URL may not carry as it is.
std::string FileUrl(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // The high half of the byte comes first: a space, 0x20, becomes "%20". The unsigned loop
      // variable keeps bytes from 0x80 up from giving a negative index.
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

}  // namespace

IWebViewHost* Host() {
  std::scoped_lock lock(g_mutex);
  return g_host;
}

void SetHost(IWebViewHost* host) {
  std::scoped_lock lock(g_mutex);
  g_host = host;
}

CLumoMozilla* CurrentDriver() {
  std::scoped_lock lock(g_mutex);
  return g_driver;
}

void SetCurrentDriver(CLumoMozilla* driver) {
  std::scoped_lock lock(g_mutex);
  g_driver = driver;
}

void ClearCurrentDriver(CLumoMozilla* driver) {
  std::scoped_lock lock(g_mutex);
  // If a second driver has replaced the first, the first one's destructor must not empty the slot.
  if (g_driver == driver) g_driver = nullptr;
}

// The exchange returns the old value, so of several simultaneous callers just one gets true.
bool TakeBackPageTurn() { return !g_backPageAdded.exchange(true); }

void ResetBackPageTurn() { g_backPageAdded = false; }

std::string LibraryFolder() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  if (path.empty() || path.front() != '/') {
    // The program itself: dladdr names it as it was started.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    // readlink writes no terminating null, so the length it returned sets the string's end.
    path.assign(self, static_cast<std::size_t>(n));
  }
  const std::size_t slash = path.rfind('/');
  // "/opt/app/x.so" gives "/opt/app"; "/x.so" has its only slash at 0 and gives "/" instead of an
  // empty string.
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BackPageUrl() { return FileUrl(LibraryFolder() + "/" + kBackPageFile); }

}  // namespace lumo
