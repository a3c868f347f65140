/*
 * Keeps the one demo input state, built on the first call of DemoInput, and a copy of the view
 * hooks that the demo records call through.
 */
#include "events/demo_input.h"

#include "core/hook_points.h"

namespace {

DemoViewHooks g_hooks;
const CHookPointDeclaration g_hookPoint("demo records: tooltip window and web-view state",
                                        [] { return g_hooks.tooltipWindow && g_hooks.resetWebViewState; });

}  // namespace

CDemoInputState& DemoInput() {
  static CDemoInputState state;
  return state;
}

void SetDemoViewHooks(const DemoViewHooks& hooks) { g_hooks = hooks; }

const DemoViewHooks& GetDemoViewHooks() { return g_hooks; }
