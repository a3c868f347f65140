/*
 * Runs login, registration and password reminders against the registration server.
 * Vekra::CUserLogin holds the user's data, builds the request URLs and keeps at most one request
 * alive; CLoginMgr drives it as a state machine over m_loginState. RunLoginFlow loads the settings
 * and picks the first state, LoginStep shows the dialog or waiting text for the current state, and
 * OnSimpleConnectionCompleted moves on with the reply. An event that needs a login waits in
 * m_pendingEvent until the state is LS_LoggedIn. Dialogs, shell services and the group session are
 * reached through installable hooks.
 */
#include "net/login_mgr.h"


#include "core/hook_points.h"
#include "core/settings.h"
#include "net/age_check.h"
#include "net/reg_endpoint.h"
#include "net/reg_server_xml.h"
#include "net/request_ids.h"
#include "net/universe.h"
#include "platform/http/http.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"

namespace {

// The hook sets stand above the declarations that check them, so they are constructed first. A
// hook may be empty, which is why the code below tests it before the call.
LoginShellHooks g_shell;
LoginDialogHooks g_dialogs;
LoginGroupHooks g_groups;

const CHookPointDeclaration g_shellHookPoint("login: shell services", [] {
  return g_shell.confirmExitWithoutLogin && g_shell.showSecurityUpdateError && g_shell.loadStringByIndex &&
         g_shell.postEvent && g_shell.listenGroupUidAvailable;
});
const CHookPointDeclaration g_dialogHookPoint("login: dialogs", [] {
  return g_dialogs.createWaitingDialog && g_dialogs.destroyWaitingDialog && g_dialogs.showWaitingDialog &&
         g_dialogs.hideWaitingDialog && g_dialogs.setWaitingText && g_dialogs.runLoginDialog &&
         g_dialogs.runRegistrationDialog;
});
const CHookPointDeclaration g_groupHookPoint("login: group session", [] {
  return g_groups.isActive && g_groups.userId && g_groups.retryAfterLogin;
});

// ISO 3166-1 alpha-2 by the English names' order, as the registration dialog lists them.
constexpr const wchar_t* kCountryCodes[kCountryCount] = {
    L"  ", L"AF", L"AL", L"DZ", L"AS", L"AD", L"AO", L"AI", L"AQ", L"AG", L"AR", L"AM", L"AW", L"AU", L"AT", L"AZ",
    L"BS", L"BH", L"BD", L"BB", L"BY", L"BE", L"BZ", L"BJ", L"BM", L"BT", L"BO", L"BA", L"BW", L"BV", L"BR", L"IO",
    L"VG", L"BN", L"BG", L"BF", L"BI", L"KH", L"CM", L"CA", L"CV", L"KY", L"CF", L"TD", L"CL", L"CN", L"CX", L"CC",
    L"CO", L"KM", L"CD", L"CG", L"CK", L"CR", L"CI", L"CU", L"CY", L"CZ", L"DK", L"DJ", L"DM", L"DO", L"EC", L"EG",
    L"SV", L"GQ", L"ER", L"EE", L"ET", L"FO", L"FK", L"FJ", L"FI", L"FR", L"GF", L"PF", L"TF", L"GA", L"GM", L"GE",
    L"DE", L"GH", L"GI", L"GR", L"GL", L"GD", L"GP", L"GU", L"GT", L"GN", L"GW", L"GY", L"HT", L"HM", L"VA", L"HN",
    L"HK", L"HR", L"HU", L"IS", L"IN", L"ID", L"IR", L"IQ", L"IE", L"IL", L"IT", L"JM", L"JP", L"JO", L"KZ", L"KE",
    L"KI", L"KP", L"KR", L"KW", L"KG", L"LA", L"LV", L"LB", L"LS", L"LR", L"LY", L"LI", L"LT", L"LU", L"MO", L"MK",
    L"MG", L"MW", L"MY", L"MV", L"ML", L"MT", L"MH", L"MQ", L"MR", L"MU", L"YT", L"MX", L"FM", L"MD", L"MC", L"MN",
    L"MS", L"MA", L"MZ", L"MM", L"NA", L"NR", L"NP", L"AN", L"NL", L"NC", L"NZ", L"NI", L"NE", L"NG", L"NU", L"NF",
    L"MP", L"NO", L"OM", L"PK", L"PW", L"PS", L"PA", L"PG", L"PY", L"PE", L"PH", L"PN", L"PL", L"PT", L"PR", L"QA",
    L"RE", L"RO", L"RU", L"RW", L"WS", L"SM", L"ST", L"SA", L"SN", L"CS", L"SC", L"SL", L"SG", L"SK", L"SI", L"SB",
    L"SO", L"ZA", L"GS", L"ES", L"LK", L"SH", L"KN", L"LC", L"PM", L"VC", L"SD", L"SR", L"SJ", L"SZ", L"SE", L"CH",
    L"SY", L"TW", L"TJ", L"TZ", L"TH", L"TL", L"TG", L"TK", L"TO", L"TT", L"TN", L"TR", L"TM", L"TC", L"TV", L"VI",
    L"UG", L"UA", L"AE", L"GB", L"UM", L"US", L"UY", L"UZ", L"VU", L"VE", L"VN", L"WF", L"EH", L"YE", L"ZM", L"ZW",
    L"  ",
};

// One line on stderr; never a URL's query, which carries the credentials.
void LogLine(const std::wstring& text) {
  const std::string line = "vek: " + plat::WideToUtf8(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

// The format with its first two "%s" replaced by the texts and "%%" by "%"; anything else stays
// as written, so a format from the server can never read past what it is given.
CString FormatTwoTexts(const CString& format, const std::wstring& first, const std::wstring& second) {
  const std::wstring& f = format.str();
  std::wstring out;
  int used = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    // A "%" at the very end has no partner and is copied as it stands.
    if (f[i] == L'%' && i + 1 < f.size()) {
      if (f[i + 1] == L'%') {
        out += L'%';
        ++i;
        continue;
      }
      if (f[i + 1] == L's' && used < 2) {
        // Inserted text is not scanned again, because the loop walks only the format. That matters
        // here: the encoded values are full of "%" signs. "a=%s&b=%s" with "%61" and "%62" gives
        // "a=%61&b=%62", and a third "%s" would stay as written.
        out += used++ == 0 ? first : second;
        ++i;
        continue;
      }
    }
    out += f[i];
  }
  return CString(out);
}

CVekSettings& Settings() { return *CVekSettings::GetInstance(); }

}  // namespace

void SetLoginShellHooks(LoginShellHooks hooks) { g_shell = std::move(hooks); }
void SetLoginDialogHooks(LoginDialogHooks hooks) { g_dialogs = std::move(hooks); }
void SetLoginGroupHooks(LoginGroupHooks hooks) { g_groups = std::move(hooks); }

// An index outside the table gives the blank first entry, so the result can be used without a null
// check. Index 1 gives "AF".
const wchar_t* CountryCodeOfIndex(int index) {
  return index >= 0 && index < kCountryCount ? kCountryCodes[index] : kCountryCodes[0];
}

// Encodes every UTF-8 byte, letters and digits included, so no character of the value can end or
// split a query parameter. "a@" becomes "%61%40", and a two-byte character becomes two groups.
std::wstring EncodeQueryValue(const CString& text) {
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring out;
  for (const unsigned char byte : plat::WideToUtf8(text.view())) {
    out += L'%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

namespace Vekra {

CUserLogin::~CUserLogin() = default;

// Clears the user's data only. The proxy choice, the request object and its id stay, so a running
// transfer is not stopped by this.
void CUserLogin::Reset() {
  m_clientVersion = 0;
  m_birthYear = m_birthMonth = m_birthDay = 0;
  m_gender = 0;
  m_postMe = 0;
  m_userId = 0;
  m_country.Empty();
  m_email.Empty();
  m_password.Empty();
  m_message.Empty();
  m_nickname.Empty();
  m_roomUrl.Empty();
  m_firstName.Empty();
  m_lastName.Empty();
}

// Null leaves the old text in place, here and in the two setters below; an empty string is what
// clears it.
void CUserLogin::SetMessage(const wchar_t* text) {
  if (text) m_message = text;
}

void CUserLogin::SetCountry(const wchar_t* text) {
  if (text) m_country = text;
}

void CUserLogin::SetRoomUrl(const wchar_t* text) {
  if (text) m_roomUrl = text;
}

// The choice goes to the live request, if there is one, and is also kept, because Send builds a
// new request object each time and has to hand the proxy over again.
void CUserLogin::SetProxy(const wchar_t* text, bool automatic) {
  if (m_requestMgr) m_requestMgr->SetProxy(text, automatic);
  m_proxyText = text ? text : L"";
  m_automaticProxy = automatic ? 1 : 0;
}

bool CUserLogin::SendRegister(const boost::shared_ptr<CSimpleRequestListenerFeedBack>& feedback) {
  return Send(RequestKind::Register, feedback);
}

bool CUserLogin::SendLogin(const boost::shared_ptr<CSimpleRequestListenerFeedBack>& feedback) {
  return Send(RequestKind::Login, feedback);
}

bool CUserLogin::SendRemind(const boost::shared_ptr<CSimpleRequestListenerFeedBack>& feedback) {
  return Send(RequestKind::Remind, feedback);
}

// Starts one request in place of the previous one. True means the request was accepted for
// sending, not that the server answered; on false m_requestId is 0. The user data must be set
// beforehand, since the URL is built from the members.
bool CUserLogin::Send(RequestKind kind, const boost::shared_ptr<CSimpleRequestListenerFeedBack>& feedback) {
  const LONG previous = m_requestId;
  // The id is cleared before the cancel, so a completion reported for the old request no longer
  // matches in OnSimpleConnectionCompleted.
  m_requestId = 0;
  if (m_requestMgr) {
    m_requestMgr->Cancel(previous);
    m_requestMgr.reset();
  }
  const CString endpoint = RegistrationEndpoint();
  // This check comes before any URL is built, because all three kinds of URL carry the user's
  // email and two of them the password.
  if (!IsCredentialEndpointAllowed(endpoint)) {
    // The address is shown without its query. With an empty endpoint the configured server name
    // stands in, so the message still names something.
    const CString shown = UrlWithoutQuery(endpoint.IsEmpty() ? CString(GetRegistrationServer()) : endpoint);
    m_message = plat::Format(L"The registration server %s is not a secure (https) address; nothing was sent.",
                             shown.GetString());
    LogLine(L"login: refused to send credentials to " + shown.str());
    return false;
  }
  if (!feedback) return false;
  m_requestMgr = std::make_unique<CSimpleRequest>(feedback);
  m_requestMgr->SetProxy(m_proxyText.IsEmpty() ? nullptr : m_proxyText.GetString(), m_automaticProxy != 0);
  // The id is stored before the send, so a completion that arrives while Send is still running
  // already finds a matching id.
  m_requestId = NextRequestId();
  std::wstring url;
  switch (kind) {
    case RequestKind::Register: url = BuildRegisterUrl(endpoint); break;
    case RequestKind::Login: url = BuildLoginUrl(endpoint); break;
    case RequestKind::Remind: url = BuildRemindUrl(endpoint); break;
  }
  if (m_requestMgr->Send(m_requestId, url.c_str(), nullptr, 0, nullptr) == m_requestId) return true;
  // The id must not outlive a failed send, or it would name a request that never started.
  m_requestId = 0;
  return false;
}

// The texts that the user types are encoded; the numbers, gender and country go in as they are, so
// the country must hold only characters that a query allows.
std::wstring CUserLogin::BuildRegisterUrl(const CString& endpoint) const {
  CString country = m_country;
  // The blank entry of the country table is two spaces, which become an empty parameter here.
  country.Trim(L' ');
  // Only 1 and 2 have a letter; every other value, 0 included, sends the parameter empty.
  const wchar_t* gender = m_gender == 1 ? L"M" : m_gender == 2 ? L"F" : L"";
  std::wstring url = plat::Format(L"%s?%s=%s", endpoint.GetString(), L"action", L"register");
  url += plat::Format(L"&%s=%d", L"browserv", static_cast<int>(m_clientVersion));
  url += plat::Format(L"&%s=%d", L"yob", static_cast<int>(m_birthYear));
  url += plat::Format(L"&%s=%s", L"gender", gender);
  url += plat::Format(L"&%s=%d", L"postme", m_postMe ? 1 : 0);
  url += plat::Format(L"&%s=%s", L"email", EncodeQueryValue(m_email).c_str());
  url += plat::Format(L"&%s=%s", L"nickname", EncodeQueryValue(m_nickname).c_str());
  url += plat::Format(L"&%s=%s", L"pass", EncodeQueryValue(m_password).c_str());
  url += plat::Format(L"&%s=%s", L"country", country.GetString());
  url += plat::Format(L"&%s=%d", L"yobmonth", static_cast<int>(m_birthMonth));
  url += plat::Format(L"&%s=%d", L"yobday", static_cast<int>(m_birthDay));
  url += plat::Format(L"&%s=%s", L"firstname", EncodeQueryValue(m_firstName).c_str());
  url += plat::Format(L"&%s=%s", L"lastname", EncodeQueryValue(m_lastName).c_str());
  // The room address is optional, and the parameter is left out entirely when there is none.
  if (!m_roomUrl.IsEmpty()) url += plat::Format(L"&%s=%s", L"roomurl", EncodeQueryValue(m_roomUrl).c_str());
  return url;
}

std::wstring CUserLogin::BuildLoginUrl(const CString& endpoint) const {
  std::wstring url = plat::Format(L"%s?%s=%s&%s=%s&%s=%s", endpoint.GetString(), L"action", L"login", L"email",
                                  EncodeQueryValue(m_email).c_str(), L"pass", EncodeQueryValue(m_password).c_str());
  if (!m_roomUrl.IsEmpty()) url += plat::Format(L"&%s=%s", L"roomurl", EncodeQueryValue(m_roomUrl).c_str());
  return url;
}

std::wstring CUserLogin::BuildRemindUrl(const CString& endpoint) const {
  return plat::Format(L"%s?%s=%s&%s=%s", endpoint.GetString(), L"action", L"remind", L"email",
                      EncodeQueryValue(m_email).c_str());
}

// The format comes from the general parameters. Its first "%s" takes the email and its second the
// password, so the order in the format matters.
CString CUserLogin::BuildEmailPassAttributes() const {
  const CString format = CUniverse::GetInstance()->GetGeneralParams().GetStringParam(GUP_EmailPassAttribsFormat);
  return FormatTwoTexts(format, EncodeQueryValue(m_email), EncodeQueryValue(m_password));
}

}  // namespace Vekra

// ---- CLoginMgr ----

CLoginMgr::CLoginMgr() {
  // The listener is registered only here, so the shell hooks must be installed before the manager
  // is constructed.
  if (g_shell.listenGroupUidAvailable) g_shell.listenGroupUidAvailable();
}

CLoginMgr::~CLoginMgr() {
  // The transfer must not report to an owner that is going away.
  m_requestMgr.reset();
}

// The manager must already be owned by a shared pointer when this is called, so it cannot be used
// from the constructor.
boost::shared_ptr<CSimpleRequestListenerFeedBack> CLoginMgr::GetFeedbackPtr() { return shared_from_this(); }

CString CLoginMgr::ProgramText(int index) const {
  // A failed load may have left something in the text; emptying it gives callers either the full
  // string or nothing.
  CString text;
  if (!g_shell.loadStringByIndex || !g_shell.loadStringByIndex(index, text)) text.Empty();
  return text;
}

// Without a hook the answer is no, so a cancelled dialog leads back to its own state and not to
// LS_Declined.
bool CLoginMgr::ConfirmExit() { return g_shell.confirmExitWithoutLogin && g_shell.confirmExitWithoutLogin(); }

void CLoginMgr::ClearDontRequireLoginOnStart() {
  // The setting is written and saved only when it is exactly 1, so repeated calls cost no extra
  // save.
  if (Settings().GetValue(VS_DontRequireLoginOnStart) != 1.0f) return;
  Settings().SetValue(VS_DontRequireLoginOnStart, 0.0f);
  (void)Settings().SaveSetting(VS_DontRequireLoginOnStart);
}

// Callers set the waiting state before they send and pass it here. If it has changed by now, a
// reply was already handled during the send, and starting the resend clock would time a finished
// request. A failed send falls back to the dialog state in `failed`.
void CLoginMgr::AfterSend(bool sent, std::int32_t state, std::int32_t failed) {
  if (!sent) {
    m_loginState = failed;
    m_requestTime = 0;
  } else if (m_loginState == state) {
    m_requestTime = plat::WallMilliseconds();
  }
}

// Restarts the flow from the stored settings. Whatever the members held is lost unless it was
// saved first, which is why StartNewUser and StartLogin save before they call this. On return the
// state is a dialog state, a waiting state or LS_LoggedIn; LoginStep does the rest.
void CLoginMgr::RunLoginFlow(HWND parent) {
  m_requestTime = 0;
  if (g_dialogs.destroyWaitingDialog) g_dialogs.destroyWaitingDialog();
  m_parent = nullptr;
  m_loginState = LS_None;
  Reset();

  CVekSettings& settings = Settings();
  m_birthYear = static_cast<std::uint16_t>(settings.GetValue(VS_RBirthYear));
  m_birthMonth = static_cast<std::uint16_t>(settings.GetValue(VS_RBirthMonth));
  m_birthDay = static_cast<std::uint16_t>(settings.GetValue(VS_RBirthDay));
  m_userId = settings.GetValue64(VS_RUID);
  m_countryIndex = static_cast<std::int32_t>(settings.GetValue(VS_RCountry));
  // Index 0 means no country was chosen, so the code is left empty and the blank table entry is
  // not used.
  m_country = m_countryIndex == 0 ? CString() : CString(CountryCodeOfIndex(m_countryIndex));
  m_gender = static_cast<std::uint16_t>(settings.GetValue(VS_RMale));
  m_postMe = settings.GetValue(VS_RPost) != 0.0f ? 1 : 0;
  m_clientVersion = kLoginClientVersion;

  const CString email = settings.GetText(VS_REmail);
  CString password = settings.GetText(VS_RPassword);
  // The default room is taken only when neither email nor password is stored; it then travels as
  // "roomurl" with the requests.
  if (email.IsEmpty() && password.IsEmpty()) {
    const CString room = settings.GetText(VS_DefaultCityURLPath);
    if (!room.IsEmpty()) m_roomUrl = room;
  }
  const bool onlyPassword = email.IsEmpty() && !password.IsEmpty();
  // A password without an email cannot log anyone in. It is dropped, but the fact is kept in
  // onlyPassword, since it selects the state below.
  if (onlyPassword) password.Empty();
  m_email = email;
  m_password = password;
  m_nickname = settings.GetText(VS_UserNickname);

  // The old version must be read before the next line overwrites it, because the choice for an
  // email without a password depends on the earlier value.
  const float storedVersion = settings.GetValue(VS_RVersion);
  settings.SetValue(VS_RVersion, static_cast<float>(kLoginClientVersion));

  if (!email.IsEmpty() && !password.IsEmpty()) {
    // A stored user id marks an account that the server has confirmed before, so no request is
    // sent. Id 0 with the same credentials asks the server first.
    if (m_userId != 0) {
      m_loginState = LS_LoggedIn;
    } else {
      m_loginState = LS_LoginSent;
      // The message is emptied before the send, not after it, because a refused send writes its
      // reason there for the next dialog.
      m_message.Empty();
      AfterSend(SendLogin(GetFeedbackPtr()), LS_LoginSent, LS_NeedLogin);
    }
  } else if (onlyPassword) {
    m_loginState = LS_NeedLogin;
  } else if (email.IsEmpty()) {
    m_loginState = LS_NeedRegistration;
  } else {
    // Reached with an email but no password. A stored version of 350000 or less, or none, leads to
    // registration, a higher one to login.
    m_loginState = storedVersion > 350000.0f ? LS_NeedLogin : LS_NeedRegistration;
  }

  // LS_LoggedIn needs no windows, so the parent stays null and no waiting dialog is created.
  if (m_loginState != LS_LoggedIn) {
    m_parent = parent;
    if (g_dialogs.createWaitingDialog) g_dialogs.createWaitingDialog();
  }
}

// Shows the dialog filled with the current data and acts on its result. Nothing is saved to the
// settings here; that happens in ApplyReply once the server has accepted the registration.
void CLoginMgr::RunRegistrationDialog() {
  RegistrationDialogData data;
  data.parent = m_parent;
  data.message = m_message;
  data.email = m_email;
  data.nickname = m_nickname;
  data.password = m_password;
  data.day = m_birthDay;
  data.month = m_birthMonth;
  data.year = m_birthYear;
  data.country = m_countryIndex;
  data.postMe = m_postMe != 0;
  data.gender = m_gender;
  data.firstName = m_firstName;
  data.lastName = m_lastName;
  // A missing dialog hook counts as a cancel, so ConfirmExit then decides whether the login is
  // given up.
  const INT_PTR result = g_dialogs.runRegistrationDialog ? g_dialogs.runRegistrationDialog(data) : IDCANCEL;
  if (result != IDOK) {
    // If the user does not confirm leaving, the state stays at registration and the next LoginStep
    // opens the dialog again.
    m_loginState = ConfirmExit() ? LS_Declined : LS_NeedRegistration;
    m_requestTime = 0;
    return;
  }
  // Switching to login leaves the members untouched, so what was typed in this dialog is
  // discarded.
  if (data.existingUser) {
    m_loginState = LS_NeedLogin;
    m_message.Empty();
    return;
  }
  m_birthDay = static_cast<std::uint16_t>(data.day);
  m_birthMonth = static_cast<std::uint16_t>(data.month);
  // A withheld year is stored as 0 and is sent as "yob=0"; day and month are sent all the same.
  m_birthYear = data.withholdYear ? 0 : static_cast<std::uint16_t>(data.year);
  m_email = data.email;
  m_nickname = data.nickname;
  m_password = data.password;
  m_firstName = data.firstName;
  m_lastName = data.lastName;
  m_countryIndex = data.country;
  m_country = CountryCodeOfIndex(data.country);
  m_gender = static_cast<std::uint16_t>(data.gender);
  m_postMe = data.postMe ? 1 : 0;
  // The state is set before the send, as AfterSend needs it in order to tell whether a reply has
  // already changed it.
  m_loginState = LS_RegistrationSent;
  m_message.Empty();
  AfterSend(SendRegister(GetFeedbackPtr()), LS_RegistrationSent, LS_NeedRegistration);
}

void CLoginMgr::RunLoginDialog() {
  LoginDialogData data;
  data.parent = m_parent;
  data.message = m_message;
  data.email = m_email;
  data.password = m_password;
  const INT_PTR result = g_dialogs.runLoginDialog ? g_dialogs.runLoginDialog(data) : IDCANCEL;
  if (result != IDOK) {
    m_loginState = ConfirmExit() ? LS_Declined : LS_NeedLogin;
    m_requestTime = 0;
    return;
  }
  // A reminder takes over only the email; the password member keeps its earlier value. It is
  // tested first, so it wins if newUser is set as well.
  if (data.remind) {
    m_email = data.email;
    m_loginState = LS_RemindSent;
    m_message.Empty();
    AfterSend(SendRemind(GetFeedbackPtr()), LS_RemindSent, LS_NeedLogin);
  } else if (data.newUser) {
    m_loginState = LS_NeedRegistration;
    m_message.Empty();
  } else {
    m_email = data.email;
    m_password = data.password;
    m_loginState = LS_LoginSent;
    m_message.Empty();
    AfterSend(SendLogin(GetFeedbackPtr()), LS_LoginSent, LS_NeedLogin);
  }
}

// Performs one step for the current state and has to be called again for the flow to advance. The
// waiting dialog is hidden before another dialog opens, and the reply handler, not this method,
// ends a waiting state in the normal case.
void CLoginMgr::LoginStep() {
  switch (m_loginState) {
    case LS_NeedRegistration:
      if (g_dialogs.hideWaitingDialog) g_dialogs.hideWaitingDialog();
      RunRegistrationDialog();
      break;
    case LS_NeedLogin:
      if (g_dialogs.hideWaitingDialog) g_dialogs.hideWaitingDialog();
      RunLoginDialog();
      break;
    case LS_LoginSent:
    case LS_RegistrationSent:
    case LS_RemindSent: {
      // AfterSend can change m_loginState during a resend. The copy keeps the waiting text below
      // in line with the request that was due.
      const std::int32_t state = m_loginState;
      // Time 0 means that no request is being timed. Otherwise a request without a reply for
      // longer than kLoginResendMs is sent again, and Send drops the old one first.
      if (m_requestTime != 0 && plat::WallMilliseconds() - m_requestTime > kLoginResendMs) {
        if (state == LS_LoginSent)
          AfterSend(SendLogin(GetFeedbackPtr()), state, LS_NeedLogin);
        else if (state == LS_RegistrationSent)
          AfterSend(SendRegister(GetFeedbackPtr()), state, LS_NeedRegistration);
        else
          AfterSend(SendRemind(GetFeedbackPtr()), state, LS_NeedLogin);
      }
      const int text = state == LS_LoginSent ? kTextWaitLogin
                       : state == LS_RegistrationSent ? kTextWaitRegister
                                                       : kTextWaitRemind;
      if (g_dialogs.setWaitingText) g_dialogs.setWaitingText(text);
      if (g_dialogs.showWaitingDialog) g_dialogs.showWaitingDialog(m_parent);
      break;
    }
    case LS_Declined:
    case LS_LoggedIn:
      if (g_dialogs.hideWaitingDialog) g_dialogs.hideWaitingDialog();
      break;
    default:
      break;
  }
}

// Keeps one event at a time: a new one replaces the event still waiting, and an empty one just
// clears it and gives false. True means the event was posted or is waiting for the login to end.
bool CLoginMgr::ExecuteAfterLogin(PendingHLEvent event) {
  m_pendingEvent.reset();
  if (!event) return false;
  m_pendingEvent = std::move(event);
  if (m_loginState == LS_LoggedIn) return DoExecuteAfterLoginEvent();
  // A login under way posts the event when it ends; a second flow would register the user twice.
  if (IsLoginInProgress()) return true;
  ClearDontRequireLoginOnStart();
  RunLoginFlow(m_parent);
  // Stored credentials can log the user in at once; the event must not wait for another login.
  if (m_loginState == LS_LoggedIn) return DoExecuteAfterLoginEvent();
  return true;
}

bool CLoginMgr::DoExecuteAfterLoginEvent() {
  if (!m_pendingEvent) return false;
  if (m_loginState == LS_LoggedIn) {
    // The event is moved out before it is posted, so m_pendingEvent is empty by then and the same
    // event cannot be posted twice.
    PendingHLEvent event = std::move(m_pendingEvent);
    return g_shell.postEvent && g_shell.postEvent(std::move(event));
  }
  if (IsLoginInProgress()) return true;
  ClearDontRequireLoginOnStart();
  RunLoginFlow(m_parent);
  // This call takes the logged-in branch above, so the recursion goes one level deep at most.
  if (m_loginState == LS_LoggedIn) return DoExecuteAfterLoginEvent();
  return true;
}

void CLoginMgr::StartNewUser(HWND window) {
  Reset();
  ClearDontRequireLoginOnStart();
  m_password = L"New user";
  SaveUserDataToSettings();
  RunLoginFlow(window);
}

// The empty password is saved before the flow reads the settings back, so the stored credentials
// cannot log the user in without a dialog.
void CLoginMgr::StartLogin(HWND window) {
  m_password.Empty();
  ClearDontRequireLoginOnStart();
  SaveUserDataToSettings();
  RunLoginFlow(window);
}

// Writes the user's data in one go, then saves all settings. The country is not among the values
// written.
void CLoginMgr::SaveUserDataToSettings() {
  CVekSettings& settings = Settings();
  settings.SetText(VS_UserNickname, m_nickname);
  settings.SetText(VS_REmail, m_email);
  settings.SetText(VS_RPassword, m_password);
  settings.SetValue(VS_RBirthYear, m_birthYear);
  settings.SetValue(VS_RBirthMonth, m_birthMonth);
  settings.SetValue(VS_RBirthDay, m_birthDay);
  settings.SetValue(VS_RMale, m_gender);
  settings.SetValue64(VS_RUID, m_userId);
  const SYSTEMTIME today = plat::LocalTime();
  // Below 18, the adult flag and VS_Password are reset; VS_Password is not the login password,
  // which was stored above as VS_RPassword. For an adult nothing is switched on here.
  if (!IsAtLeastYearsOld(18, m_birthDay, m_birthMonth, m_birthYear, today.wDay, today.wMonth, today.wYear)) {
    settings.SetValue(VS_IsAdult, 0.0f);
    settings.SetText(VS_Password, CString());
  }
  (void)settings.SaveAllSettings(false);
}

void CLoginMgr::OnGroupUidAvailable() {
  if (!g_groups.isActive || !g_groups.isActive() || !g_groups.userId) return;
  // The group id is taken as 32 unsigned bits, so widening it to the 64-bit user id cannot make it
  // negative.
  const std::uint32_t groupId = static_cast<std::uint32_t>(g_groups.userId());
  const std::uint64_t own = static_cast<std::uint64_t>(m_userId);
  // The upper half must be zero as well: an own id of 0x100000005 and a group id of 5 agree in the
  // low bits but are different, and the own id is replaced. Equal ids return here and save
  // nothing.
  if ((own >> 32) == 0 && static_cast<std::uint32_t>(own) == groupId) return;
  m_userId = static_cast<std::int64_t>(groupId);
  Settings().SetValue64(VS_RUID, m_userId);
  (void)Settings().SaveAllSettings(false);
}

void CLoginMgr::DoGiveUpLogin() {
  m_loginState = LS_Declined;
  m_requestTime = 0;
  // The cancel needs the id, so it has to come before the id is cleared.
  if (m_requestMgr) m_requestMgr->Cancel(m_requestId);
  m_requestId = 0;  // a late reply no longer matches
  if (g_dialogs.hideWaitingDialog) g_dialogs.hideWaitingDialog();
}

// Handles a reply that is missing or cannot be parsed. The message is shown by the next dialog,
// and a login or registration goes back to the dialog it came from, with the typed data still in
// the members.
void CLoginMgr::ReplyFailed() {
  m_message = plat::Format(ProgramText(kTextRegServerError).GetString(), L"Vek");
  if (m_loginState == LS_LoginSent) {
    m_loginState = LS_NeedLogin;
    m_requestTime = 0;
  } else if (m_loginState == LS_RegistrationSent) {
    m_loginState = LS_NeedRegistration;
    m_requestTime = 0;
  }
}

void CLoginMgr::ApplyReply(const Vekra::CRegReply& reply) {
  // A success counts only while a request of that kind is awaited; in any other state it changes
  // nothing.
  if (reply.success && (m_loginState == LS_LoginSent || m_loginState == LS_RegistrationSent)) {
    // The state changes first, because DoExecuteAfterLoginEvent at the end posts the event only in
    // LS_LoggedIn.
    m_loginState = LS_LoggedIn;
    m_requestTime = 0;
    // The server may leave out the password or the email; the values already held are then kept,
    // while the birth date, gender and names are taken over as they come.
    if (!reply.password.IsEmpty()) m_password = reply.password;
    m_birthYear = static_cast<std::uint16_t>(reply.birthYear);
    m_birthMonth = static_cast<std::uint16_t>(reply.birthMonth);
    m_birthDay = static_cast<std::uint16_t>(reply.birthDay);
    m_gender = static_cast<std::uint16_t>(reply.gender);
    m_firstName = reply.firstName;
    m_lastName = reply.lastName;
    if (!reply.email.IsEmpty()) m_email = reply.email;
    m_userId = reply.userId;
    SaveUserDataToSettings();
    // The room address has served its purpose, and emptying it keeps it out of later requests.
    m_roomUrl.Empty();
    // The group session gets the credentials before the waiting event is posted, so it has them by
    // the time that event runs.
    if (g_groups.retryAfterLogin) g_groups.retryAfterLogin(m_email, m_password);
    DoExecuteAfterLoginEvent();
  } else if (reply.success && m_loginState == LS_RemindSent) {
    m_message = reply.message;
    m_loginState = LS_NeedLogin;
    m_requestTime = 0;
  } else if (!reply.success) {
    m_message = reply.message;
    if (!reply.nickname.IsEmpty()) m_nickname = reply.nickname;
    // The server chooses the dialog for a refusal: "register" opens registration again, and any
    // other value opens login.
    m_loginState = reply.show == L"register" ? LS_NeedRegistration : LS_NeedLogin;
    m_requestTime = 0;
  }
}

void CLoginMgr::OnSimpleConnectionCompleted(LONG requestId, LONG, HRESULT result, std::unique_ptr<BYTE[]> body,
                                            ULONG length) {
  // A report from a request that was replaced or given up carries another id and is dropped before
  // it touches the state.
  if (requestId != m_requestId) return;
  if (g_dialogs.hideWaitingDialog) g_dialogs.hideWaitingDialog();
  // A body is parsed whatever the result code says; the code matters only when no data arrived.
  if (body && length != 0) {
    Vekra::CRegReply reply;
    CString error;
    if (!Vekra::CRegServerXMLParser::GetInstance()->Parse(body.get(), length, reply, error))
      ReplyFailed();
    else
      ApplyReply(reply);
  } else if (result == INET_E_SECURITY_PROBLEM) {
    if (g_shell.showSecurityUpdateError) g_shell.showSecurityUpdateError();
    // A security problem ends the flow instead of reopening a dialog, and the message is emptied
    // because the shell has its own way to show this error.
    m_loginState = LS_Declined;
    m_requestTime = 0;
    m_message.Empty();
  } else {
    ReplyFailed();
  }
}
