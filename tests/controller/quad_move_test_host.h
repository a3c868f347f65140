// The movement steps' host in tests. Each method calls the member of the same name when the test
// set it; otherwise it answers none: a step does nothing, a question answers no, 0 or an empty pick,
// the view is the 3D view (0) and the ground is missing (-1). UseControllerOwn gives the controller's
// own answers (ride legs, windows, particles, path, approach target, status line, statistics, city
// map) over the city `city` gives. Installed fresh before each test.
#pragma once

#include <functional>
#include <vector>

#include "controller/quad_movement.h"
#include "tests/controller/controller_test_host.h"

namespace vektest {

// Bool methods test the member before calling it, so an unset one answers false. Methods with
// another result choose a neutral value, and those without a result go through Call. A new step
// needs a member, an override of the matching form and a neutral answer that the controller reads
// as "nothing there".
class QuadMoveTestHost final : public controller::QuadMoveHost {
public:
  // Returns how many items were filled in. The array parameter is really a pointer, so the size 3
  // is not enforced and a lambda must not write past the third item.
  std::function<int(const CVector3&, float, CNearItem[3])> nearestItems;
  std::function<bool(CCityQuad*, const CVector3&, int*)> findNearestWindow;
  std::function<bool(int, std::int32_t)> isWindowOfQuad;
  // The ride test fills both lists from the end window back to the start one, {80, 60, 50, 70} for
  // a path from 70 to 80, and the controller turns the points round before it rides.
  std::function<bool(int, int, std::vector<CVector3>*, std::vector<int>*)> findPath;
  std::function<bool(const CVector3&, CCityQuad*, float)> isQuadFrontReachable;
  // The count may be smaller than the points suggest: the ride test receives three points with a
  // count of 2, because the last node need not be ridden to.
  std::function<bool(const std::vector<CVector3>&, const std::vector<int>&, int)> buildTaxiLegs;
  std::function<void()> clearParticles;
  std::function<bool(CCityQuad*, CMoveQuadInfo&)> quadInfo;
  std::function<void(const CVector3*)> setApproachTarget;
  std::function<bool(CCityQuad*)> makeRoomForPage;
  std::function<bool(CCityQuad*)> quadItemReady;
  std::function<void(CCityQuad*)> regeneratePage;
  std::function<void(float)> advanceCityTimers;
  std::function<std::int32_t()> startQuadId;
  std::function<void(int, const CString&)> statusMessage;
  std::function<void(int)> leaveStatusMessage;
  std::function<void(CCityQuad*)> recordQuadSelectStart;
  std::function<void(CCityQuad*, const CVector3&)> recordTaxiStart;
  std::function<void(CCityQuad*)> recordTaxiEnd;
  std::function<void(std::int32_t)> recordWallSelect;
  std::function<bool()> avatarWindowOpen;
  std::function<void()> setRepaintRequest;
  std::function<bool()> sceneReadyForInput;
  std::function<bool(int*, int*)> cursorPoint;
  std::function<bool(int, int, CVector3*, CVector3*)> pickRay;
  std::function<CPickResult(const CVector3&, const CVector3&)> pickSegment;
  // Three answers: 1 with the point written for a hit, 0 for ground that the segment misses, and
  // -1 when there is no ground object.
  std::function<int(const CVector3&, const CVector3&, CVector3*)> groundHit;
  std::function<bool(CCityQuad*, bool, int, int, CQuadLinkHit*)> quadHitInfo;
  std::function<void()> cancelTooltip;
  std::function<void()> openCityMap;
  std::function<void()> clearRawKeys;
  std::function<bool()> loadInProgress;
  std::function<int()> viewType;
  std::function<bool()> bridgeRunning;
  std::function<void()> stopQuadVideo;
  std::function<void()> recordEnterWebview;
  std::function<void()> postStopLoading;
  std::function<bool(const CString&, const RECT&)> showWebBrowser;
  std::function<RECT()> mainWindowRect;

  int NearestItems(const CVector3& point, float radius, CNearItem items[3]) override {
    // With no member set the items stay untouched, so a caller may read only as many as the
    // returned count.
    return nearestItems ? nearestItems(point, radius, items) : 0;
  }
  bool FindNearestWindow(CCityQuad* quad, const CVector3& point, int* windowId) override {
    // An unset member leaves windowId unwritten, so its value counts only when the result is true.
    return findNearestWindow && findNearestWindow(quad, point, windowId);
  }
  bool IsWindowOfQuad(int windowId, std::int32_t quadId) override {
    return isWindowOfQuad && isWindowOfQuad(windowId, quadId);
  }
  bool FindPath(int start, int end, std::vector<CVector3>* points, std::vector<int>* windows) override {
    return findPath && findPath(start, end, points, windows);
  }
  bool IsQuadFrontReachable(const CVector3& from, CCityQuad* quad, float distance) override {
    return isQuadFrontReachable && isQuadFrontReachable(from, quad, distance);
  }
  bool BuildTaxiLegs(const std::vector<CVector3>& points, const std::vector<int>& windows, int count) override {
    return buildTaxiLegs && buildTaxiLegs(points, windows, count);
  }
  void ClearParticles() override { Call(clearParticles); }
  bool QuadInfo(CCityQuad* quad, CMoveQuadInfo& info) override { return quadInfo && quadInfo(quad, info); }
  void SetApproachTarget(const CVector3* point) override { Call(setApproachTarget, point); }
  bool MakeRoomForPage(CCityQuad* quad) override { return makeRoomForPage && makeRoomForPage(quad); }
  bool QuadItemReady(CCityQuad* quad) override { return quadItemReady && quadItemReady(quad); }
  void RegeneratePage(CCityQuad* quad) override { Call(regeneratePage, quad); }
  void AdvanceCityTimers(float seconds) override { Call(advanceCityTimers, seconds); }
  std::int32_t StartQuadId() override { return startQuadId ? startQuadId() : 0; }
  void StatusMessage(int message, const CString& name) override { Call(statusMessage, message, name); }
  void LeaveStatusMessage(int message) override { Call(leaveStatusMessage, message); }
  void RecordQuadSelectStart(CCityQuad* quad) override { Call(recordQuadSelectStart, quad); }
  void RecordTaxiStart(CCityQuad* quad, const CVector3& centre) override { Call(recordTaxiStart, quad, centre); }
  void RecordTaxiEnd(CCityQuad* quad) override { Call(recordTaxiEnd, quad); }
  void RecordWallSelect(std::int32_t statsWallId) override { Call(recordWallSelect, statsWallId); }
  bool AvatarWindowOpen() override { return avatarWindowOpen && avatarWindowOpen(); }
  void SetRepaintRequest() override { Call(setRepaintRequest); }
  bool SceneReadyForInput() override { return sceneReadyForInput && sceneReadyForInput(); }
  bool CursorPoint(int* x, int* y) override { return cursorPoint && cursorPoint(x, y); }
  bool PickRay(int x, int y, CVector3* origin, CVector3* direction) override {
    // The origin comes before the direction here, while ComputePickRay takes the direction first.
    // A lambda that forwards to it has to swap the two.
    return pickRay && pickRay(x, y, origin, direction);
  }
  CPickResult PickSegment(const CVector3& from, const CVector3& to) override {
    return pickSegment ? pickSegment(from, to) : CPickResult{};
  }
  int GroundHit(const CVector3& from, const CVector3& to, CVector3* point) override {
    // The default is -1 and not 0, since 0 would claim a ground that was merely missed, which a
    // click treats differently.
    return groundHit ? groundHit(from, to, point) : -1;
  }
  bool QuadHitInfo(CCityQuad* quad, bool stats, int x, int y, CQuadLinkHit* link) override {
    return quadHitInfo && quadHitInfo(quad, stats, x, y, link);
  }
  void CancelTooltip() override { Call(cancelTooltip); }
  void OpenCityMap() override { Call(openCityMap); }
  void ClearRawKeys() override { Call(clearRawKeys); }
  bool LoadInProgress() override { return loadInProgress && loadInProgress(); }
  int ViewType() override { return viewType ? viewType() : 0; }
  bool BridgeRunning() override { return bridgeRunning && bridgeRunning(); }
  void StopQuadVideo() override { Call(stopQuadVideo); }
  void RecordEnterWebview() override { Call(recordEnterWebview); }
  void PostStopLoading() override { Call(postStopLoading); }
  bool ShowWebBrowser(const CString& address, const RECT& window) override {
    return showWebBrowser && showWebBrowser(address, window);
  }
  RECT MainWindowRect() override { return mainWindowRect ? mainWindowRect() : RECT{0, 0, 0, 0}; }

  // What the program's host gives from the controller itself, over the city `city` gives.
  void UseControllerOwn(std::function<C3DCity*()> city) {
    namespace own = controller::QuadMoveOwn;
    // The assignments replace whatever these members held, so a test that wants its own answer for
    // one of them must set it after this call. Members not named here, such as quadInfo or
    // pickRay, keep what the test gave them.
    findNearestWindow = own::FindNearestWindow;
    isWindowOfQuad = own::IsWindowOfQuad;
    buildTaxiLegs = own::BuildTaxiLegs;
    clearParticles = own::ClearParticles;
    // The city getter is captured by value and asked on every call, so a city that changes later
    // is seen. An empty getter passes a null city on.
    findPath = [city](int start, int end, std::vector<CVector3>* points, std::vector<int>* windows) {
      return own::FindPath(city ? city() : nullptr, start, end, points, windows);
    };
    setApproachTarget = [city](const CVector3* point) { own::SetApproachTarget(city ? city() : nullptr, point); };
    statusMessage = own::StatusMessage;
    leaveStatusMessage = own::LeaveStatusMessage;
    // The controller's own recorder takes no quad, so the lambda accepts the argument to fit the
    // member's signature and drops it.
    recordQuadSelectStart = [](CCityQuad*) { own::RecordQuadSelectStart(); };
    recordTaxiStart = own::RecordTaxiStart;
    recordTaxiEnd = own::RecordTaxiEnd;
    recordEnterWebview = own::RecordEnterWebview;
    openCityMap = own::OpenCityMap;
  }

  // Assigning a new host empties every member at once, also ones added later. It drops the lambdas
  // with whatever they captured, often references to a finished test's locals.
  void Reset() { *this = QuadMoveTestHost(); }

private:
  // Calling an empty std::function throws, so the test for a target is what turns an unset step
  // into one that does nothing. The types are deduced, which lets one helper serve every signature
  // without a result.
  template <class F, class... A>
  static void Call(const F& f, A&&... args) {
    if (f) f(std::forward<A>(args)...);
  }
};

// The static local of an inline function is one object for the whole program, so test files that
// include this header set up the same host.
inline QuadMoveTestHost& TestQuadMoveHost() {
  static QuadMoveTestHost host;
  return host;
}

// A test's own host (often the program's with a few answers changed) for the scope.
using ScopedQuadMoveHost = ScopedHost<controller::QuadMoveHost>;

}  // namespace vektest
