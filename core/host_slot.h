// The one installed host of each interface a library calls up through. A call before start-up
// installs one is a wiring fault: it ends the process with a message rather than doing nothing.
#pragma once

[[noreturn]] void HostMissing(const char* caller);

template <class Host>
class HostSlot {
public:
  static Host* Install(Host& host) {
    Host* const previous = s_installed;
    s_installed = &host;
    return previous;
  }
  static bool Installed() { return s_installed != nullptr; }
  static Host& Get(const char* caller) {
    if (s_installed == nullptr) HostMissing(caller);
    return *s_installed;
  }

private:
  static inline Host* s_installed = nullptr;
};
