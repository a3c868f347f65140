// The action key: the keyboard's counterpart of a click. Away from the focus quad it carries the
// user there; standing at it, it opens the quad. Opening ends in the outside 2D web view.
#include <memory>

#include "controller/command_urls.h"
#include "controller/controller_messages.h"
#include "controller/main_controller.h"
#include "controller/quad_movement.h"
#include "core/settings.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"

namespace {

// Writes one byte as a percent sign and two uppercase hex digits. Only the low eight bits of the
// argument are used, so 0x26 becomes %26.
void AppendEscaped(CString& out, std::uint32_t byte) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  const wchar_t text[4] = {L'%', kHex[(byte >> 4) & 0xF], kHex[byte & 0xF], 0};
  out += text;
}

// Encodes one code point as UTF-8 and escapes each resulting byte. Surrogates and values above
// 0x10FFFF are replaced by U+FFFD first, so the output is always well-formed UTF-8. For example
// U+00E9 takes the two-byte branch and gives %C3%A9.
void AppendUtf8Escaped(CString& out, std::uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    AppendEscaped(out, c);
  } else if (c < 0x800) {
    AppendEscaped(out, 0xC0 | (c >> 6));
    AppendEscaped(out, 0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    AppendEscaped(out, 0xE0 | (c >> 12));
    AppendEscaped(out, 0x80 | ((c >> 6) & 0x3F));
    AppendEscaped(out, 0x80 | (c & 0x3F));
  } else {
    AppendEscaped(out, 0xF0 | (c >> 18));
    AppendEscaped(out, 0x80 | ((c >> 12) & 0x3F));
    AppendEscaped(out, 0x80 | ((c >> 6) & 0x3F));
    AppendEscaped(out, 0x80 | (c & 0x3F));
  }
}

CString ShoppingPageBase() {
  // The inner read supplies the default for the outer one, so the order is ShoppingHost, then
  // UniverseHost, then localhost.
  const std::wstring host =
      ReadMachineSetting(L"ShoppingHost", ReadMachineSetting(L"UniverseHost", L"localhost").c_str());
  return CString((L"http://" + host + L"/shopping-notused").c_str());
}

}  // namespace

// Builds the query with the cookie as its last key. A cookie of a=1&b is sent as a=1%26b, so the
// ampersand can't begin a new key; percent signs pass through unchanged.
CString ShoppingPageAddress(const CString& page, std::int32_t quadId, const CString& cookie) {
  CString value;
  for (const wchar_t ch : std::wstring(cookie.GetString())) {
    const auto c = static_cast<std::uint32_t>(ch);
    // Only what could end the value or start another key; a cookie already encoded stays as it is.
    if (c < 0x20 || c > 0x7E || c == '&' || c == '#' || c == '+') {
      AppendUtf8Escaped(value, c);
    } else {
      const wchar_t one[2] = {ch, 0};
      value += one;
    }
  }
  CString address;
  address.Format(L"%s?QuadId=%d&Cookie=%s", page.GetString(), quadId, value.GetString());
  return address;
}

void CMainController::DoActionOnActionKey() {
  // A key press during a load is dropped without touching the focus or statistics state.
  if (controller::TheQuadMoveHost().LoadInProgress()) return;
  // The quad opens only if the user hasn't moved and the focus is still the quad recorded by the
  // previous ride; otherwise the press starts a ride below.
  if (!m_viewpoint.moved && FocusQuad == PreviousFocusQuad) {
    ControllerShared.actionKeyUsed = true;
    if (FocusQuad != nullptr) (void)DoUpdateFocusStatusText();
    controller::TheQuadMoveHost().AdvanceCityTimers(-1.0f);
    const int view = controller::TheQuadMoveHost().ViewType();
    CMoveQuadInfo info;
    if (FocusQuad == nullptr || view != 0 || !controller::TheQuadMoveHost().QuadInfo(FocusQuad, info))
      return;
    if (info.kind != 1) {
      ClickStats.lastSelectionInput = 1;
      StatsActionKind = 3;
      // Ownership of the event passes to the events manager, so it can't be used here after the
      // dispatch.
      auto go = std::make_unique<Vekra::CHLGotoFocusQuad>();
      Vekra::CHLEventsMgr::GetInstance()->DispatchEventTraced(std::move(go), L"CMainController::DoActionOnActionKey",
                                                             __LINE__);
    } else if (info.actionByte) {
      controller::TheQuadMoveHost().OpenCityMap();
    }
    ClearKeyStates();
    return;
  }
  if (!StatsSessionPrivate()) {
    RideFlags.rideStats = true;
    ClickStats.clickU = ClickStats.clickV = 0.0f;
    ClickStats.linkId = 0;
    ClickStats.lastSelectionInput = 1;
  }
  DoMoveUserToFocusWindowCheckAll();
  // Recording the quad lets a later press take the opening branch, once the viewpoint no longer
  // counts as moved.
  PreviousFocusQuad = FocusQuad;
  // This must follow the ride call, because a glide started through MoveUserTo sets the flag.
  m_viewpoint.cameraFollowPending = false;
}

bool CMainController::DoShowWebView() {
  if (!WebViewOpenPending) return false;
  // The request is consumed before any check, so a failed attempt isn't repeated by the next call.
  WebViewOpenPending = false;
  if (!controller::TheQuadMoveHost().BridgeRunning()) {
    controller::TheQuadMoveHost().PostStopLoading();
    return false;
  }
  controller::TheQuadMoveHost().StopQuadVideo();
  controller::TheQuadMoveHost().RecordEnterWebview();
  CString address;
  // Keeping the shopping page takes precedence over the shopping mode. It works for one opening
  // and passes an empty address.
  if (WebViewKeepShoppingPage) {
    WebViewKeepShoppingPage = false;
  } else if (ShoppingMode == 1) {
    address = ShoppingPageAddress(ShoppingPageBase(), WebViewQuadId, ShoppingCookie);
  } else {
    address = WebViewTargetUrl;
  }
  const RECT window = controller::TheQuadMoveHost().MainWindowRect();
  return controller::TheQuadMoveHost().ShowWebBrowser(address, window);
}
