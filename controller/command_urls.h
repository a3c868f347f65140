// Command URLs: "VekCity:<id>/Key:Value/..." texts that name a city and where to start in it, the
// test that tells a room document address from a web page, and the process-wide city start state
// the entry code reads once a commanded city has been entered. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/geometry.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

// One parsed command; the controller keeps one and resets it for every command.
struct VekCommandData {
  std::int32_t kind = 0;  // 0: city command
  std::int32_t cityId = 0;
  std::int32_t refreshCity = 1;
  std::int32_t taxiPath = 0;
  std::int32_t taxiPathQuadId = 0;
  std::int32_t shopping = 0;
  std::int32_t camPosUse = 0;
  std::int32_t camStartQuadId = 0;
  std::int32_t camQuadId = 0;
  std::int32_t runDemo = 0;
  std::int32_t joinRandom = 0;
  std::int32_t refreshOnReturn = 0;
  float camPosX = 0.0f;
  float camPosZ = 0.0f;
  float camTargetX = 0.0f;
  float camTargetZ = 0.0f;
  std::unique_ptr<CString> cookie;

  void Reset() { *this = VekCommandData(); }
};

// True when the text names a city ("VekCity" with a value). Refused: empty text, no ':', any
// "http" (compared with case), a null record. The other fields are filled whatever the result.
bool ParseVekCommand(const CString& text, VekCommandData* record);

// True when the address names a room document (a ".vkx" ending, or ".vkx?" before a query);
// *out then receives the address.
bool IsVekDocumentUrl(const CString& address, CString* out);

// ---- the city start state ----
enum ECityStartMode : std::int32_t {
  kCityStartDefault = 0,
  kCityStartEyeDirection = 1,
  kCityStartEyeLookAtQuad = 2,
  kCityStartQuadWindow = 3,
  kCityStartPositionTarget = 4,
  kCityStartQuadToQuad = 5,
  kCityStartNothingPending = 6,
};
extern std::int32_t CityStartMode;
extern CVector3 CityStartEye;
extern CVector3 CityStartDirection;
extern CVector3 CityStartPosition;
extern CVector3 CityStartTarget;
extern std::int32_t CityStartQuadId;
extern std::int32_t CityStartFromQuadId;
extern std::int32_t CityStartRefreshOnReturn;
extern bool PendingTaxiPath;
extern std::int32_t PendingTaxiPathQuadId;
extern bool PendingRunDemo;
extern std::int32_t PendingDemoNumber;
extern std::int32_t PendingJoinRandom;
extern bool PendingAfterEntryAction;
extern CString ShoppingCookie;  // "NoCookie" for a shopping command without one

// ---- the web view's opening (the main view opens it on its next pass) ----
extern bool WebViewOpenPending;
extern CString WebViewTargetUrl;
extern std::int32_t WebViewQuadId;
extern bool WebViewKeepShoppingPage;
extern std::int32_t WebVisitCount;

// What a return from the web view leaves for the main view; written under the frame lock
// (CGlobalLocks::kFrame), since the web-view bridge's thread reports the return.
struct CWebViewReturnValues {
  bool whileClosed = false;  // a return arrived while no page was open
  RECT rect{};               // left or top outside -512 to 1600 is stored as 0
  int action = 0;
  CString lastUrl;
};
extern CWebViewReturnValues WebViewReturnValues;
// The rectangle as the return stores it.
RECT ClampWebViewReturnRect(const RECT& rect);

// Addresses longer than this open the address-too-long page instead.
inline constexpr int kMaxWebViewAddressLength = 1024;
// The address-too-long page: the host is the machine setting "UtilityWebHost".
CString UrlTooLongPageAddress();

// Back to the start values (tests).
void ResetCommandUrlState();
