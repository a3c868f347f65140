// Power notices from systemd-logind: PrepareForSleep(true) before a suspend, (false) after the
// resume, turned into WM_POWERBROADCAST for every top-level window. Without a system bus there
// are none.
#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>

#include "platform/ui/power.h"
#include "platform/ui/screen.h"

namespace {

struct Watch {
  std::atomic<bool> stop{false};
  std::thread thread;
};

Watch& W() {
  static auto* watch = new Watch();
  return *watch;
}

int OnPrepareForSleep(sd_bus_message* message, void*, sd_bus_error*) {
  int sleeping = 0;
  if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
  plat::screen::InjectPowerNotice(sleeping ? 0x0000u : 0x0007u);  // PBT_APMQUERYSUSPEND, PBT_APMRESUMESUSPEND
  return 0;
}

}  // namespace

namespace plat::power {

bool StartWatch() {
  Watch& w = W();
  if (w.thread.joinable()) return true;
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return false;
  sd_bus_slot* slot = nullptr;
  if (sd_bus_match_signal(bus, &slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", "PrepareForSleep", &OnPrepareForSleep, nullptr) < 0) {
    sd_bus_flush_close_unref(bus);
    return false;
  }
  w.stop = false;
  w.thread = std::thread([bus, slot] {
    Watch& watch = W();
    while (!watch.stop) {
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r == 0) sd_bus_wait(bus, 200 * 1000);  // wakes now and then to see the stop flag
    }
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
  });
  return true;
}

void StopWatch() {
  Watch& w = W();
  if (!w.thread.joinable()) return;
  w.stop = true;
  w.thread.join();
}

}  // namespace plat::power
