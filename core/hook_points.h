// The hooks through which a lower library calls up into a higher one. Each hook declares itself
// next to where it is kept, with a test of whether it is set, so that the program can check
// after its start-up that it installed every one of them.
//
//   const CHookPointDeclaration g_loginShell("login shell services", [] { return IsSet(g_shell); });
#pragma once

#include <vector>

struct VekHookPoint {
  const char* name;
  bool (*isSet)();
};

// A namespace-scope object: declares the hook point while the program starts.
class CHookPointDeclaration {
public:
  CHookPointDeclaration(const char* name, bool (*isSet)());
};

// Every hook point of the libraries linked into the program, in declaration order.
std::vector<VekHookPoint> GetDeclaredHookPoints();
