/*
 * Puts a handler for five demo and tooltip operations in front of the installed communication
 * services. Other operations pass on to the earlier handler, and the other members of the services
 * are kept.
 */
#include "controller/demo_services.h"

#include <functional>
#include <utility>

#include "app/app_services.h"
#include "controller/demo_handover.h"
#include "controller/start_tooltips.h"

void InstallDemoAndTooltipServices() {
  AppCommunicationServices services = CommunicationServices();
  std::function<bool(CLOp, int, int*)> previous = services.handle;
  // The earlier handler is captured by value, because the lambda outlives this function.
  services.handle = [previous](CLOp op, int argument, int* value) {
    switch (op) {
      case CLOp::DoAskUserStopPlayback: GetDemoHandover().DoAskUserStopPlayback(); return true;
      case CLOp::DoPlayDefaultDemo: return GetDemoHandover().DoPlayDefaultDemo();
      case CLOp::DoPlaybackStopped: return GetDemoHandover().DoPlaybackStopped();
      case CLOp::DoShowStartTooltip: DoShowStartTooltip(argument); return true;
      case CLOp::HideMainTooltipWindow: HideMainTooltipWindow(); return true;
      // Calling an empty std::function would throw, so without an earlier handler the answer is
      // false.
      default: return previous ? previous(op, argument, value) : false;
    }
  };
  SetAppCommunicationServices(std::move(services));
}
