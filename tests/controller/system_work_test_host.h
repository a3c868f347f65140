// The start-up and shut-down work's host in tests. Each method calls the member of the same name
// when the test set it; otherwise the work at construction is off, there is no listener, the inset
// map's scale goes into the scene's city (SystemWorkOwn) and the rest does nothing. Installed fresh
// before each test.
#pragma once

#include <functional>

#include "controller/startup_work.h"

namespace vektest {

class SystemWorkTestHost final : public controller::SystemWorkHost {
public:
  bool atConstruction = false;
  controller::ControllerListener listener = nullptr;
  std::function<void()> geckoDesktopKeys;
  std::function<void(const CString&)> createWebviewProfile;
  std::function<void()> saveHistory;
  std::function<void()> sendVisitEnd;
  std::function<void()> clearGroundTestCache;
  std::function<void()> waitForCityWorkersIdle;
  std::function<void()> stopCityLoading;
  std::function<void()> clearLoadedCityItems;

  bool WorkAtConstruction() override { return atConstruction; }
  controller::ControllerListener Listener() override { return listener; }
  void GeckoDesktopKeys() override { Call(geckoDesktopKeys); }
  void CreateWebviewProfile(const CString& folder) override {
    if (createWebviewProfile) createWebviewProfile(folder);
  }
  void SaveHistory() override { Call(saveHistory); }
  void SendVisitEnd() override { Call(sendVisitEnd); }
  void SetInsetMapScaleStart(float scale) override { controller::SystemWorkOwn::SetInsetMapScaleStart(scale); }
  void ClearGroundTestCache() override { Call(clearGroundTestCache); }
  void WaitForCityWorkersIdle() override { Call(waitForCityWorkersIdle); }
  void StopCityLoading() override { Call(stopCityLoading); }
  void ClearLoadedCityItems() override { Call(clearLoadedCityItems); }

  void Reset() { *this = SystemWorkTestHost(); }

private:
  static void Call(const std::function<void()>& f) {
    if (f) f();
  }
};

inline SystemWorkTestHost& TestSystemWorkHost() {
  static SystemWorkTestHost host;
  return host;
}

}  // namespace vektest
