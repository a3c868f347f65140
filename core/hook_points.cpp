#include "core/hook_points.h"

namespace {

// Filled by static initialisers of other modules: made on first use, never destroyed.
std::vector<VekHookPoint>& Declared() {
  static auto* points = new std::vector<VekHookPoint>;
  return *points;
}

}  // namespace

CHookPointDeclaration::CHookPointDeclaration(const char* name, bool (*isSet)()) {
  Declared().push_back({name, isSet});
}

std::vector<VekHookPoint> GetDeclaredHookPoints() { return Declared(); }
