// Command URLs: the parser, the controller's command runner, the room-document test and the
// decision between command, room document and web page.
#include "controller/command_urls.h"

#include <cwchar>
#include <string>
#include <vector>

#include "app/main_view_state.h"
#include "app/view_switching.h"
#include "controller/controller_host.h"
#include "controller/controller_messages.h"
#include "controller/controller_state.h"
#include "controller/interface_comm_layer.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "core/global_locks.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "groups/groups.h"
#include "net/login_mgr.h"
#include "net/reg_endpoint.h"
#include "net/universe.h"
#include "net/universe_params.h"

using namespace Vekra;

// The mode tells which of the CityStart values below hold: eye and direction, a quad, an eye with
// a quad to look at, a position with a target, or a quad to start from and one to go to. The
// others may be left from an earlier command.
std::int32_t CityStartMode = kCityStartDefault;
CVector3 CityStartEye;
CVector3 CityStartDirection;
CVector3 CityStartPosition;
CVector3 CityStartTarget;
std::int32_t CityStartQuadId = 0;
std::int32_t CityStartFromQuadId = 0;
std::int32_t CityStartRefreshOnReturn = 0;
bool PendingTaxiPath = false;
std::int32_t PendingTaxiPathQuadId = 0;
bool PendingRunDemo = false;
std::int32_t PendingDemoNumber = 0;
std::int32_t PendingJoinRandom = 0;
// Set for a demo or a random join. A taxi path has its own flag and does not raise this one.
bool PendingAfterEntryAction = false;
CString ShoppingCookie;
bool WebViewOpenPending = false;
CString WebViewTargetUrl;
std::int32_t WebViewQuadId = 0;
bool WebViewKeepShoppingPage = false;
std::int32_t WebVisitCount = 0;
CWebViewReturnValues WebViewReturnValues;

// Puts every global above back to its starting value, so a new one must be added here as well. The
// mode returns to the default start, not to the nothing-pending mode that DoTryVekCommand begins
// with.
void ResetCommandUrlState() {
  CityStartMode = kCityStartDefault;
  CityStartEye = CityStartDirection = CityStartPosition = CityStartTarget = CVector3();
  CityStartQuadId = CityStartFromQuadId = CityStartRefreshOnReturn = 0;
  PendingTaxiPath = false;
  PendingTaxiPathQuadId = 0;
  PendingRunDemo = false;
  PendingDemoNumber = 0;
  PendingJoinRandom = 0;
  PendingAfterEntryAction = false;
  ShoppingCookie.Empty();
  WebViewOpenPending = false;
  WebViewTargetUrl.Empty();
  WebViewQuadId = 0;
  WebViewKeepShoppingPage = false;
  WebVisitCount = 0;
  WebViewReturnValues = CWebViewReturnValues();
}

namespace {

// Tokens between runs of ':', ' ' and '/'.
std::vector<std::wstring> CommandTokens(const std::wstring& text) {
  std::vector<std::wstring> tokens;
  std::wstring current;
  for (const wchar_t c : text) {
    // Runs of separators give no empty token, so the parser can use an empty string as its end
    // mark. "VekCity:12/CamPosUse:3" gives VekCity, 12, CamPosUse and 3. A value cannot contain a
    // separator itself, a cookie included.
    if (c == L':' || c == L' ' || c == L'/') {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string has no defined content, so it must be emptied before the next token is
      // collected.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

bool CommandKeyIs(const std::wstring& token, const wchar_t* key) { return CString(token.c_str()).CompareNoCase(key) == 0; }

// Reads the leading digits only: "12abc" gives 12, and a text without a number or an empty one
// gives 0.
std::int32_t CommandInt(const std::wstring& token) {
  return static_cast<std::int32_t>(std::wcstol(token.c_str(), nullptr, 10));
}

float CommandFloat(const std::wstring& token) { return std::wcstof(token.c_str(), nullptr); }

}  // namespace

// Reads key and value pairs into the record and succeeds only if VekCity came with a value. Keys
// match in any case, and the last of a repeated key wins. The record may be partly filled when the
// result is false, so the caller resets it before each use.
bool ParseVekCommand(const CString& text, VekCommandData* record) {
  // A text containing "http" is refused even if it holds command keys, which leaves web addresses
  // to the web view.
  if (text.IsEmpty() || text.Find(L':') < 0 || text.Find(L"http") >= 0 || !record) return false;
  static constexpr struct {
    const wchar_t* key;
    std::int32_t VekCommandData::*member;
  } kIntKeys[] = {
      {L"RefreshCity", &VekCommandData::refreshCity},       {L"TaxiPath", &VekCommandData::taxiPath},
      {L"TaxiPathQuadId", &VekCommandData::taxiPathQuadId}, {L"CamPosUse", &VekCommandData::camPosUse},
      {L"CamStartQuadID", &VekCommandData::camStartQuadId}, {L"CamQuadId", &VekCommandData::camQuadId},
      {L"Shopping", &VekCommandData::shopping},             {L"RefreshOnReturn", &VekCommandData::refreshOnReturn},
      {L"RunDemo", &VekCommandData::runDemo},               {L"JoinRandom", &VekCommandData::joinRandom},
  };
  static constexpr struct {
    const wchar_t* key;
    float VekCommandData::*member;
  } kFloatKeys[] = {
      {L"CamPosX", &VekCommandData::camPosX},
      {L"CamPosZ", &VekCommandData::camPosZ},
      {L"CamTargetX", &VekCommandData::camTargetX},
      {L"CamTargetZ", &VekCommandData::camTargetZ},
  };
  const std::vector<std::wstring> tokens = CommandTokens(text.str());
  const std::wstring empty;
  std::size_t i = 0;
  // Past the end this gives the empty string, which ends the loop and stands for a missing value.
  // It returns references, so the token list must not change while parsing runs.
  auto next = [&]() -> const std::wstring& { return i < tokens.size() ? tokens[i++] : empty; };
  bool named = false;
  for (const std::wstring* token = &next(); !token->empty(); token = &next()) {
    if (CommandKeyIs(*token, L"VekCity")) {
      const std::wstring& value = next();
      if (value.empty()) return false;
      record->kind = 0;
      record->cityId = CommandInt(value);
      named = true;
      continue;
    }
    if (CommandKeyIs(*token, L"Cookie")) {
      // A Cookie key without a value stores an empty text, which is not the same as no cookie: the
      // command runner replaces only a missing one.
      record->cookie = std::make_unique<CString>(next().c_str());
      continue;
    }
    bool known = false;
    for (const auto& key : kIntKeys) {
      if (CommandKeyIs(*token, key.key)) {
        // The next token is taken as the value whatever it is. In "TaxiPath:VekCity:5" the word
        // VekCity is read as 0, the 5 is then an unknown key, and the command fails for want of a
        // city.
        record->*key.member = CommandInt(next());
        known = true;
        break;
      }
    }
    if (known) continue;
    // A token that matches no key here either is skipped alone, without its value. This is how a
    // leading scheme name drops out, and the value after an unknown key is itself tried as a key.
    for (const auto& key : kFloatKeys) {
      if (CommandKeyIs(*token, key.key)) {
        record->*key.member = CommandFloat(next());
        break;
      }
    }
  }
  return named;
}

// An address with a query needs ".vkx" right before a question mark, one without must end in it:
// "a/r.vkx" and "a/r.vkx?x=1" are documents, "a/p.html?f=r.vkx" is not. The match is
// case-sensitive. The output receives the whole address, query included, and is left untouched on
// false.
bool IsVekDocumentUrl(const CString& address, CString* out) {
  bool document = false;
  if (address.Find(L'?', 1) >= 1) {
    document = address.Find(L".vkx?", 1) >= 1;
  } else {
    document = address.str().ends_with(L".vkx");
  }
  if (document && out) *out = address;
  return document;
}

CString UrlTooLongPageAddress() {
  std::wstring host = ReadMachineSetting(L"UtilityWebHost", L"http://localhost");
  while (!host.empty() && host.back() == L'/') host.pop_back();
  return CString((host + L"/utility/urltoolong.html").c_str());
}

namespace {

// Ownership of the event passes to the manager, so a caller must not use it afterwards.
void PostCommandHLEvent(std::unique_ptr<CHLEvent> event) {
  (void)CHLEventsMgr::GetInstance()->PostEvent(std::move(event), 0);
}

}  // namespace

// Checks the whole command first and then posts the city change and stores the start values. False
// covers a text that is no command, an unknown city and a refused camera request; only the unknown
// city sets the flag. What an earlier command left pending is dropped even if this text turns out
// to be none.
bool CMainController::DoTryVekCommand(const CString& command, bool* unknownCity) {
  VekCommandData& data = m_commandData;
  data.Reset();
  PendingTaxiPath = false;
  PendingRunDemo = false;
  PendingAfterEntryAction = false;
  PendingTaxiPathQuadId = 0;
  PendingDemoNumber = 0;
  PendingJoinRandom = 0;
  CityStartMode = kCityStartNothingPending;
  if (unknownCity) *unknownCity = false;
  if (!ParseVekCommand(command, &data)) return false;
  // A user in a room does not count as being in the city, so a command for that same city requests
  // it anew.
  const bool sameCity = InCity && !RoomMode && controller::TheHost().CurrentCityId() == data.cityId;
  if (data.kind != 0) return false;
  const auto& cities = CUniverse::GetInstance()->GetCities();
  const auto city = cities.find(data.cityId);
  if (city == cities.end()) {
    if (unknownCity) *unknownCity = true;
    return false;
  }

  // A command whose camera request cannot be met is refused before anything is posted, so the
  // caller never finds a city request under way for a command it was told failed.
  const bool shopping = data.shopping == 1;
  // Shopping commands may place the user in any city; others need the city's own permission.
  const bool startLocationAllowed = shopping || city->second.SetStartLocation;
  switch (data.camPosUse) {
    case 2:
      // Mode 2 without a quad passes here, since it asks for no place; the second switch then
      // leaves the start mode at nothing pending.
      if (data.camQuadId != 0 && !startLocationAllowed) return false;
      break;
    case 3:
      if (data.camQuadId == 0 || !startLocationAllowed) return false;
      break;
    case 5:
      if (data.camStartQuadId == 0 || !startLocationAllowed) return false;
      break;
    default: break;
  }

  if (shopping) {
    ShoppingMode = 1;
    // Reached only after the refusals, so a refused command leaves the shopping state as it was.
    ShoppingCookie = data.cookie ? *data.cookie : CString(L"NoCookie");
    data.cookie.reset();
  } else {
    ShoppingMode = 0;
    ShoppingCookie.Empty();
  }
  if (data.refreshCity != 0 || !sameCity) {
    // The stop is posted before the request, so it ends the old load and not the new one.
    PostCommandHLEvent(std::make_unique<CHLEvent>(HLE_StopLoading));
    auto request = std::make_unique<CHLRequestCityEvent>();
    request->SetCityId(data.cityId);
    PostCommandHLEvent(std::move(request));
  } else {
    // The user is already there and asked for no refresh, so the city is restarted instead of
    // requested.
    CVekEventMgr::GetInstance()->PostEvent(CityRestart, false, 0.0f, 0.0f, VEK_LIST_BOTH);
  }
  if (data.taxiPath == 1 && data.taxiPathQuadId != 0) {
    PendingTaxiPath = true;
    PendingTaxiPathQuadId = data.taxiPathQuadId;
  }
  if (data.runDemo != 0) {
    PendingRunDemo = true;
    PendingAfterEntryAction = true;
    PendingDemoNumber = data.runDemo;
  }
  if (data.joinRandom != 0) {
    PendingAfterEntryAction = true;
    PendingJoinRandom = data.joinRandom;
  }
  // Commands carry only X and Z, and the height comes from the settings: X 10 and Z 20 at a camera
  // height of 2 give the point (10, 2, 20).
  const float h = CVekSettings::GetInstance()->GetValue(VS_CameraHeight);
  switch (data.camPosUse) {
    case 0: CityStartMode = kCityStartDefault; break;
    case 1:
      // Mode 1 keeps the present view, which has a meaning only in the same city; in another one
      // the default start is used.
      if (sameCity) {
        CityStartEye = UserEye;
        CityStartDirection = ViewDirection;
        CityStartMode = kCityStartEyeDirection;
      } else {
        CityStartMode = kCityStartDefault;
      }
      break;
    case 2:
      if (data.camQuadId == 0) return true;
      CityStartMode = kCityStartQuadWindow;
      CityStartQuadId = data.camQuadId;
      break;
    case 3:
      CityStartMode = kCityStartEyeLookAtQuad;
      CityStartEye = CVector3(data.camPosX, h, data.camPosZ);
      CityStartQuadId = data.camQuadId;
      break;
    case 4:
      CityStartMode = kCityStartPositionTarget;
      CityStartPosition = CVector3(data.camPosX, h, data.camPosZ);
      CityStartTarget = CVector3(data.camTargetX, h, data.camTargetZ);
      return true;
    case 5:
      CityStartMode = kCityStartQuadToQuad;
      CityStartQuadId = data.camQuadId;
      CityStartFromQuadId = data.camStartQuadId;
      break;
    default: return true;
  }
  CityStartRefreshOnReturn = data.refreshOnReturn;
  return true;
}

// Returns 2 for a room document, 1 for a command carried out, 3 for a command naming an unknown
// city and 0 when the web view is opened. Documents are tested first. With webOnly neither test is
// made, and in shopping mode commands are not tried.
int CMainController::DoOpenUrlOrCommand(const CString& address, CString* documentOut, bool webOnly) {
  if (!webOnly) {
    if (IsVekDocumentUrl(address, documentOut)) return 2;
    if (ShoppingMode != 1) {
      bool unknownCity = false;
      if (DoTryVekCommand(address, &unknownCity)) return 1;
      if (unknownCity) return 3;
    }
  }
  // From here on the target, not the address, is what gets opened; too long an address is replaced
  // by the page that says so.
  CString target = address.GetLength() <= kMaxWebViewAddressLength ? address : UrlTooLongPageAddress();
  WebViewReturnRequested = false;
  WebViewOpen = true;
  TwodBrowserAskedToReturn = false;
  StatusCode = 26;
  WebViewOpenPending = true;
  // The pattern is matched against the target, so a replaced address is judged by its replacement.
  // An empty pattern means that no login is added.
  const CString pattern = CUniverse::GetInstance()->GetGeneralParams().GetStringParam(GUP_AutoLoginMatch);
  // The credentials travel only to an address that keeps them private on the way.
  if (!pattern.IsEmpty() && RegexMatch(target.str(), pattern.str()) && IsCredentialEndpointAllowed(target))
    target += CLoginMgr::GetInstance()->BuildEmailPassAttributes();
  WebViewTargetUrl = target;
  WebViewQuadId = 0;
  ControllerShared.pendingFullRateTime = 0.5f;
  // A private session leaves no entry in the record of web visits.
  if (CVekSettings::GetInstance()->GetValue(VS_SessionPrivate) != 1.0f) DoRecordWebviewEntry(FocusQuad);
  ++WebVisitCount;
  // The same facts of the quad as its wall-select record.
  CMoveQuadInfo focus;
  const bool focusKnown = FocusQuad && controller::TheQuadMoveHost().QuadInfo(FocusQuad, focus);
  // Without a focused quad, or with one the host does not know, the click is still counted, under
  // wall id 0.
  CStatsManager::GetInstance()->AddWallClickThrough(0, focusKnown ? focus.statsWallId : 0);
  WebViewKeepShoppingPage = ShoppingMode == 1;
  if (!address.IsEmpty()) {
    // The group gets the address as it was given and not the target, which may carry the user's
    // login by now. Keep it so.
    if (CGroups* groups = CGroups::GetInstance(); groups->IsOnlineInGroup()) groups->DoSendWebViewUrl(&address);
  }
  return 0;
}

// Each coordinate is judged alone, and the limits themselves are allowed: left 1700 with top 40
// becomes 0 and 40, while 1600 and -512 stay. Right and bottom are kept as given.
RECT ClampWebViewReturnRect(const RECT& rect) {
  RECT stored = rect;
  if (stored.left > 1600 || stored.left < -512) stored.left = 0;
  if (stored.top > 1600 || stored.top < -512) stored.top = 0;
  return stored;
}

namespace {

// The kind the main view opened the web view in.
bool WebViewKeepsItsAddress() { return LastWebViewTarget == 5 || LastWebViewTarget == 12; }

}  // namespace

// Records how the web view was left and asks for the return. Code 4 is treated as 0, a null
// address as empty, and a null rectangle keeps the one stored before.
void CMainController::DoReturnToVekBrowser(int code, const wchar_t* url, RECT* webviewRect) {
  TwodBrowserOpen = false;
  TwodBrowserAskedToReturn = true;
  if (code == 4) code = 0;
  DoHLSignalReturnFromWebview(code, CString(url ? url : L""));
  // The signal goes out before the lock is taken, so its receivers do not run under it. The lock
  // then covers the test of WebViewOpen together with the return values.
  CSingleLock frame(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kFrame), TRUE);
  if (!WebViewOpen) {
    // With no web view open only this mark is left; no return is requested.
    WebViewReturnValues.whileClosed = true;
    return;
  }
  if (webviewRect) WebViewReturnValues.rect = ClampWebViewReturnRect(*webviewRect);
  WebViewReturnValues.action = code;
  if (!WebViewKeepsItsAddress()) WebViewReturnValues.lastUrl = url ? url : L"";
  RequestReturnFromWebView(code);
}

// Does the same for a return that comes as an event. Other events and those with origin 0 are
// ignored.
void CMainController::DoProcessReturnFromWebviewEvent(CHLEvent* event) {
  if (!event || event->GetId() != HLE_ReturnFromWebView || event->GetOrigin() == 0) return;
  std::int32_t useDefault = 0;
  std::int32_t action = 0;
  (void)event->GetParamInt(L"UseDefault", &useDefault);
  if (useDefault != 1) (void)event->GetParamInt(L"Action", &action);
  // A return with UseDefault 1 gets action 0 and so does action 1; another action, such as 3, is
  // passed on unchanged.
  if (useDefault == 1 || action == 1) action = 0;
  CString url;
  (void)event->GetParamString(L"LastUrl", &url);
  CSingleLock frame(&CGlobalLocks::GetInstance()->Section(CGlobalLocks::kFrame), TRUE);
  WebViewReturnValues.action = action;
  // Where DoReturnToVekBrowser gives up on a closed web view, this path marks it open, so the
  // return is requested in either case.
  WebViewOpen = true;
  if (!WebViewKeepsItsAddress()) WebViewReturnValues.lastUrl = url;
  RequestReturnFromWebView(action);
}
