#include "core/singleton.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---- exit order, in a child process ----
//
// Destructors and constructors append to a fixed buffer (nothing with a static destructor of its
// own, which could run in the middle of the exit list); a handler put on the exit list before
// any singleton prints it last.

char g_exitLog[512];

void Log(const char* word) {
  std::strncat(g_exitLog, word, sizeof g_exitLog - std::strlen(g_exitLog) - 1);
  std::strncat(g_exitLog, " ", sizeof g_exitLog - std::strlen(g_exitLog) - 1);
}

void PrintExitLog() { std::fprintf(stderr, "exit log: %s\n", g_exitLog); }

struct ExitLate : CTVekSingleton<ExitLate> {
  ExitLate() { Log("newLate"); }
  ~ExitLate() override { Log("delLate"); }
};
struct ExitA : CTVekSingleton<ExitA> {
  // Destructors at exit may reach classes destroyed after them, even ones never created yet.
  ~ExitA() override {
    Log("delA");
    ExitLate::GetInstance();
  }
};
struct ExitC : CTVekSingleton<ExitC> {
  ExitC() { Log("newC"); }
  ~ExitC() override { Log("delC"); }
};
struct ExitB : CTVekSingleton<ExitB> {
  // C's destroyer has run: this makes a new C that is not destroyed again.
  ~ExitB() override {
    Log("delB");
    ExitC::GetInstance();
  }
};
struct ExitLumo : LumoSingleton<ExitLumo> {
  ~ExitLumo() override { Log("delL"); }
};
struct ExitPtr : CTVekSingletonPtr<ExitPtr>, boost::enable_shared_from_this<ExitPtr> {
  ~ExitPtr() override { Log("delP"); }
};
// Not in the table: registered by its first GetInstance, so it goes first at exit.
struct Renewed : CTVekSingleton<Renewed> {
  static inline int serial = 0;
  int id = ++serial;
  Renewed() { Log(id == 1 ? "newR1" : "newR2"); }
  ~Renewed() override { Log(id == 1 ? "delR1" : "delR2"); }
};

[[noreturn]] void RunExitSequence() {
  std::atexit(PrintExitLog);
  RegisterSingletonExitOrder<ExitC, ExitB, ExitPtr, ExitLumo, ExitA, ExitLate>();
  RegisterSingletonExitOrder<ExitA>();  // already registered: keeps its place
  ExitB::GetInstance();
  ExitC::GetInstance();
  ExitLumo::GetInstance();
  ExitA::GetInstance();
  ExitPtr::GetInstance();
  Renewed::GetInstance();
  Renewed::DestroyInstance();
  Renewed::GetInstance();
  Log("/");
  std::exit(0);
}

TEST(SingletonDeathTest, ExitDestroysInReverseOrderOfRegistration) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunExitSequence(), testing::ExitedWithCode(0),
              "exit log: newC newR1 delR1 newR2 / delR2 delC delB newC delP delL delA newLate "
              "delLate \n");
}

}  // namespace
