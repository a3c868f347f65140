// The shell's controller host in tests: each method calls the member of the same name when the
// test set it; otherwise it does nothing and answers its failure value (E_FAIL, false, 0). The
// shared host is installed fresh before each test.
#pragma once

#include <functional>

#include "app/app_services.h"

namespace vektest {

// A test assigns only the callbacks it cares about, and the code under test reaches them through
// the ControllerHost interface. Member and method names differ just in the first letter's case.
class AppControllerTestHost final : public app::ControllerHost {
public:
  // An empty std::function tests as false, and calling it would throw std::bad_function_call; that
  // is why each override checks its member before the call.
  std::function<void()> createMainController;
  std::function<HRESULT()> initWorld;
  std::function<HRESULT(IDirect3DDevice8*)> initDeviceObjects;
  std::function<HRESULT(IDirect3DDevice8*)> restoreDeviceObjects;
  std::function<HRESULT()> invalidateDeviceObjects;
  std::function<HRESULT()> deleteDeviceObjects;
  std::function<HRESULT(float)> frameMove;
  std::function<HRESULT(IDirect3DDevice8*)> render;
  std::function<int()> currentCityId;
  // Reports through both the result and url, so a callback that returns true should also fill url.
  std::function<bool(CString& url)> currentRoomUrl;
  std::function<bool()> confirmExitShoppingMode;
  std::function<void(int action, int target, int second)> setPendingStartAction;
  std::function<bool(CVector3& position, CVector3& lookAt)> userPosition;
  std::function<void(float movement, float second, float third)> setMoveSpeedFactors;
  std::function<int()> arrivalQuadId;
  std::function<int(const CVector3& position)> nearestSubwayQuadId;
  std::function<bool(float& minX, float& minZ, float& maxX, float& maxZ)> cityBounds;
  std::function<void()> doKeyHandling;
  std::function<void(const CVector3& position, const CVector3& lookAt)> setTaxiTarget;
  std::function<void(Vekra::CHLEvent* event)> requestProgress;
  std::function<void()> checkDefaultDemo;

  void CreateMainController() override {
    if (createMainController) createMainController();
  }
  // Unset means E_FAIL and not success: a test that needs this step to pass has to set a callback
  // returning S_OK.
  HRESULT InitWorld() override { return initWorld ? initWorld() : E_FAIL; }
  HRESULT InitDeviceObjects(IDirect3DDevice8* device) override {
    return initDeviceObjects ? initDeviceObjects(device) : E_FAIL;
  }
  HRESULT RestoreDeviceObjects(IDirect3DDevice8* device) override {
    return restoreDeviceObjects ? restoreDeviceObjects(device) : E_FAIL;
  }
  HRESULT InvalidateDeviceObjects() override { return invalidateDeviceObjects ? invalidateDeviceObjects() : E_FAIL; }
  HRESULT DeleteDeviceObjects() override { return deleteDeviceObjects ? deleteDeviceObjects() : E_FAIL; }
  HRESULT FrameMove(float elapsedSeconds) override { return frameMove ? frameMove(elapsedSeconds) : E_FAIL; }
  HRESULT Render(IDirect3DDevice8* device) override { return render ? render(device) : E_FAIL; }
  int CurrentCityId() override { return currentCityId ? currentCityId() : 0; }
  // The && stops at an unset member, so the answer is false and url keeps what the caller had in
  // it.
  bool CurrentRoomUrl(CString& url) override { return currentRoomUrl && currentRoomUrl(url); }
  // Unset counts as a refusal. A test that expects travel to go ahead has to set this to return
  // true.
  bool ConfirmExitShoppingMode() override { return confirmExitShoppingMode && confirmExitShoppingMode(); }
  void SetPendingStartAction(int action, int target, int second) override {
    if (setPendingStartAction) setPendingStartAction(action, target, second);
  }
  bool UserPosition(CVector3& position, CVector3& lookAt) override {
    return userPosition && userPosition(position, lookAt);
  }
  void SetMoveSpeedFactors(float movement, float second, float third) override {
    if (setMoveSpeedFactors) setMoveSpeedFactors(movement, second, third);
  }
  int ArrivalQuadId() override { return arrivalQuadId ? arrivalQuadId() : 0; }
  int NearestSubwayQuadId(const CVector3& position) override {
    return nearestSubwayQuadId ? nearestSubwayQuadId(position) : 0;
  }
  // On false from an unset member the four bounds are left as they were, so the caller must not
  // use them.
  bool CityBounds(float& minX, float& minZ, float& maxX, float& maxZ) override {
    return cityBounds && cityBounds(minX, minZ, maxX, maxZ);
  }
  void DoKeyHandling() override {
    if (doKeyHandling) doKeyHandling();
  }
  void SetTaxiTarget(const CVector3& position, const CVector3& lookAt) override {
    if (setTaxiTarget) setTaxiTarget(position, lookAt);
  }
  void RequestProgress(Vekra::CHLEvent* event) override {
    if (requestProgress) requestProgress(event);
  }
  void CheckDefaultDemo() override {
    if (checkDefaultDemo) checkDefaultDemo();
  }

  // Assigns an empty host over this one, which drops all callbacks, later added ones included,
  // while the object's address stays valid for whoever holds it. Do not call it from inside a
  // callback, because that would destroy the function being run.
  void Reset() { *this = AppControllerTestHost(); }
};

// The static in an inline function is one object for all test sources, built on the first call.
// Callbacks set on it outlive a test until Reset is called.
inline AppControllerTestHost& TestAppControllerHost() {
  static AppControllerTestHost host;
  return host;
}

}  // namespace vektest
