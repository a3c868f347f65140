// A registered copy of vekc and a single-threaded apartment for the test.
#pragma once

#include <cstdlib>
#include <optional>

#include "platform/registry/registry.h"
#include "platform/thread/message_loop.h"
#include "tests/renderer_host/vekc_process.h"

namespace hosttest {

class VekcServer : public ::testing::Test {
protected:
  // Empty `engine`: the default engine program.
  void Start(const std::string& engine) {
    vekc::RegisterInterfaces();
    ASSERT_EQ(vekc.Run("/RegServer"), 0);
    plat::CloseRegistryHives();
    if (engine.empty())
      ::unsetenv("VEKC_ENGINE");
    else
      ::setenv("VEKC_ENGINE", engine.c_str(), 1);
    // Releases by a peer that ends run on this thread while it pumps.
    if (!plat::MessageLoop::Current()) m_loop.emplace();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    m_initialized = true;
  }
  void TearDown() override {
    if (m_initialized) CoUninitialize();
    ::unsetenv("VEKC_ENGINE");
  }
  // Pumps this thread's queue until `done` holds or `limit` passes.
  template <class F>
  bool PumpUntil(F done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > until) return false;
      if (plat::MessageLoop* loop = plat::MessageLoop::Current()) {
        loop->PumpPending();
        loop->WaitForWork(20);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return true;
  }
  std::string MissingEngine() const { return (vekc.dir() / "no-engine").string(); }

  VekcCopy vekc;

private:
  bool m_initialized = false;
  std::optional<plat::MessageLoop> m_loop;
};

}  // namespace hosttest
