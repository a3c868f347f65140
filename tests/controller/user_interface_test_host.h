// The movement buttons' host in tests. Each method calls the member of the same name when the test
// set it; otherwise the program is in front, no click-to-stop hint waits, the pointer cannot be
// read, and the fades, the layers and the clock are the controller's own. Installed fresh before
// each test.
#pragma once

#include <cstdint>
#include <functional>

#include "controller/user_interface.h"

namespace vektest {

class UserInterfaceTestHost final : public controller::UserInterfaceHost {
public:
  std::function<bool()> foreground;
  std::function<bool()> clickToStopHintPending;
  std::function<void(bool)> viewingFade;
  std::function<void(bool)> layersVisible;
  std::function<bool(int*, int*)> mouseClientPoint;
  std::function<std::int64_t()> clockMs;

  bool Foreground() override { return !foreground || foreground(); }
  bool ClickToStopHintPending() override { return clickToStopHintPending && clickToStopHintPending(); }
  void ViewingFade(bool viewing) override {
    if (viewingFade)
      viewingFade(viewing);
    else
      ApplyViewingFade(viewing);
  }
  void LayersVisible(bool visible) override {
    if (layersVisible)
      layersVisible(visible);
    else
      controller::UserInterfaceOwn::LayersVisible(visible);
  }
  bool MouseClientPoint(int* x, int* y) override { return mouseClientPoint && mouseClientPoint(x, y); }
  std::int64_t ClockMs() override { return clockMs ? clockMs() : controller::UserInterfaceOwn::ClockMs(); }

  void Reset() { *this = UserInterfaceTestHost(); }
};

inline UserInterfaceTestHost& TestUserInterfaceHost() {
  static UserInterfaceTestHost host;
  return host;
}

}  // namespace vektest
