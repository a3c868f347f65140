// The request result board: where a part that must not call another directly reads that part's
// answer. The asker dispatches a request event (ids 112-120) synchronously; the listener that
// knows the answer stores it here before the dispatch returns; the asker reads it right after.
// A slot keeps the last answer when nobody answered, so each asker checks that the answer is the
// one to its question (the Ask functions below do).
//
// User-interface thread only: asking and answering happen inside one dispatch, with no lock.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "core/group_user_status.h"
#include "core/singleton.h"
#include "core/visibility.h"
#include "platform/text/cstring.h"

namespace Vekra {

class CHLEvent;

class CHLRequestResult : public CTVekSingleton<CHLRequestResult> {
public:
  CHLRequestResult() = default;
  ~CHLRequestResult() override = default;

  // A setter overwrites its whole slot; a getter copies the whole slot to the outputs that are
  // not null. Every slot starts zeroed, with empty text.
  void SetVisibilityTest(const CVector3& source, const CVector3& target, bool visible);
  void GetVisibilityTest(CVector3* source, CVector3* target, bool* visible) const;
  void SetCityStartPos(const CVector3& startPos, const CVector3& startLookAt, std::int32_t cityId);
  void GetCityStartPos(CVector3* startPos, CVector3* startLookAt, std::int32_t* cityId) const;
  void SetUserStatus(const CGroupUserStatus& status, std::int64_t timeMs);
  void GetUserStatus(CGroupUserStatus* status, std::int64_t* timeMs) const;
  void SetDistrictPosition(std::uint16_t district, std::uint16_t column, std::uint16_t row);
  void GetDistrictPosition(std::uint16_t* district, std::uint16_t* column, std::uint16_t* row) const;
  void SetMainWindowMinimized(std::int32_t minimized, std::int64_t timeMs);
  void GetMainWindowMinimized(std::int32_t* minimized, std::int64_t* timeMs) const;
  void GetMainWindowState(std::int32_t* minimized, std::int64_t* timeMs) const {
    GetMainWindowMinimized(minimized, timeMs);
  }
  void SetExtJoinGroupData(std::int64_t browserId, std::int32_t cityId, const CString& locationUrl, std::int64_t timeMs);
  void GetExtJoinGroupData(std::int64_t* browserId, std::int32_t* cityId, CString* locationUrl,
                           std::int64_t* timeMs) const;
  void SetMaxSpeed(float value) { m_maxSpeed = value; }
  float GetMaxSpeed() const { return m_maxSpeed; }
  void SetMaxTaxiSpeed(float value) { m_maxTaxiSpeed = value; }
  float GetMaxTaxiSpeed() const { return m_maxTaxiSpeed; }
  void SetDefHeight(float value) { m_defHeight = value; }
  float GetDefHeight() const { return m_defHeight; }
  float GetDefaultHeight() const { return m_defHeight; }

private:
  CVisibilityTest m_visibility;

  std::int32_t m_startCityId = 0;
  CVector3 m_startPos;
  CVector3 m_startLookAt;

  CGroupUserStatus m_userStatus{};
  std::int64_t m_userStatusTime = 0;

  std::uint16_t m_district = 0;
  std::uint16_t m_districtColumn = 0;
  std::uint16_t m_districtRow = 0;

  std::int32_t m_minimized = 0;
  std::int64_t m_minimizedTime = 0;

  std::int64_t m_browserId = 0;
  std::int32_t m_joinCityId = 0;
  CString m_locationUrl;
  std::int64_t m_joinTime = 0;

  float m_maxSpeed = 0.0f;
  float m_maxTaxiSpeed = 0.0f;
  float m_defHeight = 0.0f;
};

// The user status is usable for this long after it was stored (HLE clock).
inline constexpr std::int64_t kUserStatusMaxAgeMs = 15000;

// Asking: dispatch the request at once and read the answer from the board. Each answers false
// when the board's answer does not belong to the question (nobody answered); the outputs are
// then left alone.
bool AskDistrictPosition(std::uint16_t district, std::uint16_t* column, std::uint16_t* row);
bool AskVisibilityTest(const CVector3& source, const CVector3& target, bool* visible);
bool AskCityStartPos(std::int32_t cityId, CVector3* startPos, CVector3* startLookAt);
bool AskUserStatus(CGroupUserStatus* status);
// These are used as they stand.
void AskMainWindowMinimized(std::int32_t* minimized, std::int64_t* timeMs);
void AskExtJoinGroupData(std::int64_t* browserId, std::int32_t* cityId, CString* locationUrl, std::int64_t* timeMs);
float AskMaxSpeed();
float AskMaxTaxiSpeed();
float AskDefHeight();

// The main view's answer to a district request: with W districts per row of the city map,
// row = n / W and column = n - row x W, both truncated. Ignores other ids.
void AnswerDistrictPositionRequest(const CHLEvent* event, float districtsPerRow);

}  // namespace Vekra
