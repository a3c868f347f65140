/*
 * Carries questions and answers between parts through one shared board of slots. An Ask function
 * dispatches a request event, a listener writes its answer with a setter during that dispatch, and
 * the Ask function then reads the slot with the matching getter. Slots that hold the question
 * beside the answer let the asker compare the two; the user status is judged by its age instead,
 * and the remaining values are handed over unchecked. AnswerDistrictPositionRequest is the
 * answering side for districts.
 */
#include "events/hl_request_result.h"

#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"

namespace Vekra {

namespace {

// Lets a caller pass null for an output it does not want, so the getters need no checks of their
// own.
template <class T>
void CopyOut(T* out, const T& value) {
  if (out) *out = value;
}

// Dispatches at once: the answering listener fills its slot before this returns.
void Dispatch(CHLEvent* request) { CHLEventsMgr::GetInstance()->DispatchEvent(request); }

// For requests whose id alone is the question. The event lives on the stack and is gone once this
// returns.
void DispatchPlain(std::int32_t id) {
  CHLEvent request(id);
  Dispatch(&request);
}

CHLRequestResult* Board() { return CHLRequestResult::GetInstance(); }

}  // namespace

// Source and target are stored with the result because AskVisibilityTest recognises its answer by
// them.
void CHLRequestResult::SetVisibilityTest(const CVector3& source, const CVector3& target, bool visible) {
  m_visibility.source = source;
  m_visibility.target = target;
  m_visibility.result = visible;
}

void CHLRequestResult::GetVisibilityTest(CVector3* source, CVector3* target, bool* visible) const {
  CopyOut(source, m_visibility.source);
  CopyOut(target, m_visibility.target);
  CopyOut(visible, m_visibility.result);
}

void CHLRequestResult::SetCityStartPos(const CVector3& startPos, const CVector3& startLookAt, std::int32_t cityId) {
  m_startPos = startPos;
  m_startLookAt = startLookAt;
  m_startCityId = cityId;
}

void CHLRequestResult::GetCityStartPos(CVector3* startPos, CVector3* startLookAt, std::int32_t* cityId) const {
  CopyOut(startPos, m_startPos);
  CopyOut(startLookAt, m_startLookAt);
  CopyOut(cityId, m_startCityId);
}

void CHLRequestResult::SetUserStatus(const CGroupUserStatus& status, std::int64_t timeMs) {
  m_userStatus = status;
  m_userStatusTime = timeMs;
}

void CHLRequestResult::GetUserStatus(CGroupUserStatus* status, std::int64_t* timeMs) const {
  CopyOut(status, m_userStatus);
  CopyOut(timeMs, m_userStatusTime);
}

void CHLRequestResult::SetDistrictPosition(std::uint16_t district, std::uint16_t column, std::uint16_t row) {
  m_district = district;
  m_districtColumn = column;
  m_districtRow = row;
}

void CHLRequestResult::GetDistrictPosition(std::uint16_t* district, std::uint16_t* column, std::uint16_t* row) const {
  CopyOut(district, m_district);
  CopyOut(column, m_districtColumn);
  CopyOut(row, m_districtRow);
}

void CHLRequestResult::SetMainWindowMinimized(std::int32_t minimized, std::int64_t timeMs) {
  m_minimized = minimized;
  m_minimizedTime = timeMs;
}

void CHLRequestResult::GetMainWindowMinimized(std::int32_t* minimized, std::int64_t* timeMs) const {
  CopyOut(minimized, m_minimized);
  CopyOut(timeMs, m_minimizedTime);
}

void CHLRequestResult::SetExtJoinGroupData(std::int64_t browserId, std::int32_t cityId, const CString& locationUrl,
                                           std::int64_t timeMs) {
  m_browserId = browserId;
  m_joinCityId = cityId;
  m_locationUrl = locationUrl;
  m_joinTime = timeMs;
}

void CHLRequestResult::GetExtJoinGroupData(std::int64_t* browserId, std::int32_t* cityId, CString* locationUrl,
                                           std::int64_t* timeMs) const {
  CopyOut(browserId, m_browserId);
  CopyOut(cityId, m_joinCityId);
  CopyOut(locationUrl, m_locationUrl);
  CopyOut(timeMs, m_joinTime);
}

// ---- asking ----

bool AskDistrictPosition(std::uint16_t district, std::uint16_t* column, std::uint16_t* row) {
  CHLDistrictPositionEvent request;
  request.SetDistrictNum(district);
  Dispatch(&request);
  // The answer goes into locals first, so a mismatch leaves the caller's outputs untouched.
  std::uint16_t stored = 0, col = 0, r = 0;
  Board()->GetDistrictPosition(&stored, &col, &r);
  if (stored != district) return false;
  CopyOut(column, col);
  CopyOut(row, r);
  return true;
}

bool AskVisibilityTest(const CVector3& source, const CVector3& target, bool* visible) {
  CHLVisibilityTestEvent request;
  request.SetSrcPos(source);
  request.SetTrgPos(target);
  Dispatch(&request);
  CVector3 storedSource, storedTarget;
  bool result = false;
  Board()->GetVisibilityTest(&storedSource, &storedTarget, &result);
  // Both points have to equal the ones asked for, each in its own role.
  if (!(storedSource == source) || !(storedTarget == target)) return false;
  CopyOut(visible, result);
  return true;
}

bool AskCityStartPos(std::int32_t cityId, CVector3* startPos, CVector3* startLookAt) {
  CHLCityStartPosEvent request;
  request.SetCityId(cityId);
  Dispatch(&request);
  CVector3 pos, lookAt;
  std::int32_t stored = 0;
  Board()->GetCityStartPos(&pos, &lookAt, &stored);
  if (stored != cityId) return false;
  CopyOut(startPos, pos);
  CopyOut(startLookAt, lookAt);
  return true;
}

bool AskUserStatus(CGroupUserStatus* status) {
  DispatchPlain(HLE_Int_Request_UserStatus);
  CGroupUserStatus stored;
  std::int64_t time = 0;
  Board()->GetUserStatus(&stored, &time);
  // The slot holds no question to compare, so age decides: a status stored at 10000 is accepted up
  // to 25000 and refused from 25001.
  if (HLEventClockNow() - time > kUserStatusMaxAgeMs) return false;
  CopyOut(status, stored);
  return true;
}

void AskMainWindowMinimized(std::int32_t* minimized, std::int64_t* timeMs) {
  DispatchPlain(HLE_Int_Request_MainWindowMinimizedState);
  // The caller's pointers go straight to the getter, so without a fresh answer they receive the
  // previous one, or the zeros the slot starts with.
  Board()->GetMainWindowMinimized(minimized, timeMs);
}

void AskExtJoinGroupData(std::int64_t* browserId, std::int32_t* cityId, CString* locationUrl, std::int64_t* timeMs) {
  DispatchPlain(HLE_Int_Request_ExtJoinGroupData);
  Board()->GetExtJoinGroupData(browserId, cityId, locationUrl, timeMs);
}

// Gives 0 until a speed has first been stored, then the latest one stored.
float AskMaxSpeed() {
  DispatchPlain(HLE_Int_Request_MaxSpeed);
  return Board()->GetMaxSpeed();
}

float AskMaxTaxiSpeed() {
  DispatchPlain(HLE_Int_Request_MaxTaxiSpeed);
  return Board()->GetMaxTaxiSpeed();
}

float AskDefHeight() {
  DispatchPlain(HLE_Int_Request_DefHeight);
  return Board()->GetDefHeight();
}

// ---- answering ----

void AnswerDistrictPositionRequest(const CHLEvent* event, float districtsPerRow) {
  if (!event || event->GetId() != HLE_Int_Request_DistrictPosition) return;
  std::uint16_t n = 0;
  GetHLEventU16(event, L"DistrictNum", &n);
  // The negated test also turns away NaN, and it comes before the division below. The slot then
  // keeps its old answer.
  if (!(districtsPerRow > 0.0f)) return;  // a map without rows places nothing
  // With n = 23 and 8 districts per row, 23 / 8 = 2.875 gives row 2, and 23 - 2 x 8 gives column
  // 7.
  const auto row = static_cast<std::int32_t>(n / districtsPerRow);
  const auto column = static_cast<std::int32_t>(n - row * districtsPerRow);
  // n goes along as the key that AskDistrictPosition compares.
  Board()->SetDistrictPosition(n, static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row));
}

}  // namespace Vekra
