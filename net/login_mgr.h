// The user's account flow against the registration server: whether the stored credentials
// suffice, the registration and login dialogs, the register, login and password-reminder
// requests, the server's answer, and the high-level event that waits for the login.
//
// The dialogs, the shell's boxes and texts, the event manager and the group session belong to
// later libraries: they reach the login manager through hooks that their owners install at
// start-up (dialogs/, app/, groups/). With a hook unset the flow still runs: a dialog counts as
// cancelled, the exit question as answered Cancel, a text as empty, a post as refused.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/singleton.h"
#include "net/simple_request.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

namespace Vekra {
class CHLEvent;
struct CRegReply;
}

// An event waiting for the login. It is made where the event's class is known, so this library
// can own one without it; the shell's ToPendingHLEvent makes them from events created with new.
using PendingHLEvent = std::unique_ptr<Vekra::CHLEvent, void (*)(Vekra::CHLEvent*)>;

// Login states.
enum ELoginState : std::int32_t {
  LS_None = 0,
  LS_NeedRegistration = 1,
  LS_NeedLogin = 2,
  LS_LoginSent = 3,
  LS_RegistrationSent = 4,
  LS_RemindSent = 5,
  LS_Declined = 6,
  LS_LoggedIn = 8,
};

inline constexpr std::uint32_t kLoginClientVersion = 391100;
// An answer that does not come within this time is asked for again.
inline constexpr std::int64_t kLoginResendMs = 30000;
// The high-level event that tells the group server assigned the user an id.
inline constexpr std::int32_t kHLEGroupUIDAvailable = 192;
// Program texts of the flow.
inline constexpr int kTextNotLoggedInExit = 281;
inline constexpr int kTextRegServerError = 283;
inline constexpr int kTextSecurityUpdate = 285;
inline constexpr int kTextWaitRegister = 286;
inline constexpr int kTextWaitLogin = 287;
inline constexpr int kTextWaitRemind = 288;

// The two-letter code of a country index (0 to 240); index 0, 240 and any index outside the
// table give two blanks.
const wchar_t* CountryCodeOfIndex(int index);
inline constexpr int kCountryCount = 241;

// Every UTF-8 byte of the text as "%" and two lower-case hexadecimal digits.
std::wstring EncodeQueryValue(const CString& text);

// What the login dialog shows and gives back.
struct LoginDialogData {
  HWND parent = nullptr;
  CString message;
  CString email;
  CString password;
  bool remind = false;   // "Email me password"
  bool newUser = false;  // "Register"
};

// What the registration dialog shows and gives back.
struct RegistrationDialogData {
  HWND parent = nullptr;
  CString message;
  CString email;
  CString nickname;
  CString password;
  CString firstName;
  CString lastName;
  int day = 0;
  int month = 0;
  int year = 0;
  bool withholdYear = false;  // under 14: the year is not sent
  int country = 0;            // index into the country table
  bool postMe = false;
  int gender = 0;               // 1 male, 2 female
  bool existingUser = false;  // "Existing user login"
};

struct LoginShellHooks {
  std::function<bool()> confirmExitWithoutLogin;  // true for OK
  std::function<void()> showSecurityUpdateError;
  std::function<bool(int index, CString& text)> loadStringByIndex;
  // Queues the event with no delay; false when refused.
  std::function<bool(PendingHLEvent event)> postEvent;
  // Makes the event manager call OnGroupUidAvailable of the instance on event 192.
  std::function<void()> listenGroupUidAvailable;
};
void SetLoginShellHooks(LoginShellHooks hooks);

struct LoginDialogHooks {
  std::function<void()> createWaitingDialog;
  std::function<void()> destroyWaitingDialog;
  std::function<void(HWND parent)> showWaitingDialog;
  std::function<void()> hideWaitingDialog;
  std::function<void(int textIndex)> setWaitingText;
  // Modal; IDOK or IDCANCEL. The data comes back as the user left it.
  std::function<INT_PTR(LoginDialogData& data)> runLoginDialog;
  std::function<INT_PTR(RegistrationDialogData& data)> runRegistrationDialog;
};
void SetLoginDialogHooks(LoginDialogHooks hooks);

struct LoginGroupHooks {
  std::function<bool()> isActive;
  std::function<std::int32_t()> userId;
  // The group action that waits for the login, run with the account's e-mail and password.
  std::function<void(const CString& email, const CString& password)> retryAfterLogin;
};
void SetLoginGroupHooks(LoginGroupHooks hooks);

namespace Vekra {

class CUserLogin : public CSimpleRequestListenerFeedBack {
public:
  CUserLogin() = default;
  ~CUserLogin() override;

  void Reset();

  const CString& GetEmail() const { return m_email; }
  const CString& GetPassword() const { return m_password; }
  const CString& GetNickname() const { return m_nickname; }
  const CString& GetMessage() const { return m_message; }
  const CString& GetFirstName() const { return m_firstName; }
  const CString& GetLastName() const { return m_lastName; }
  const CString& GetCountry() const { return m_country; }
  const CString& GetRoomUrl() const { return m_roomUrl; }
  // The birth date of the account record; 0 = not given.
  int GetBirthDay() const { return m_birthDay; }
  int GetBirthMonth() const { return m_birthMonth; }
  int GetBirthYear() const { return m_birthYear; }
  void SetEmail(const CString& text) { m_email = text; }
  void SetPassword(const CString& text) { m_password = text; }
  void SetNickname(const CString& text) { m_nickname = text; }
  void SetFirstName(const CString& text) { m_firstName = text; }
  void SetLastName(const CString& text) { m_lastName = text; }
  // A null text leaves the value as it is.
  void SetMessage(const wchar_t* text);
  void SetCountry(const wchar_t* text);
  void SetRoomUrl(const wchar_t* text);
  void ClearMessage() { m_message.Empty(); }

  // Passed to the current request manager and kept for the next one.
  void SetProxy(const wchar_t* text, bool automatic);

  // True when the request started; the request id is then the one in flight.
  bool SendRegister(const boost::shared_ptr<CSimpleRequestListenerFeedBack>& feedback);
  bool SendLogin(const boost::shared_ptr<CSimpleRequestListenerFeedBack>& feedback);
  bool SendRemind(const boost::shared_ptr<CSimpleRequestListenerFeedBack>& feedback);

  // The universe's EmailPassAttribsFormat with the encoded e-mail and password. It carries the
  // password: never log it, and append it only to https or loopback addresses.
  CString BuildEmailPassAttributes() const;

  // The request URLs for an endpoint.
  std::wstring BuildRegisterUrl(const CString& endpoint) const;
  std::wstring BuildLoginUrl(const CString& endpoint) const;
  std::wstring BuildRemindUrl(const CString& endpoint) const;

  LONG GetRequestId() const { return m_requestId; }
  std::int64_t GetUserId() const { return m_userId; }

protected:
  enum class RequestKind { Register, Login, Remind };
  bool Send(RequestKind kind, const boost::shared_ptr<CSimpleRequestListenerFeedBack>& feedback);

  std::unique_ptr<CSimpleRequest> m_requestMgr;
  LONG m_requestId = 0;
  std::uint32_t m_clientVersion = 0;
  std::uint16_t m_birthYear = 0;
  std::uint16_t m_birthMonth = 0;
  std::uint16_t m_birthDay = 0;
  std::uint16_t m_gender = 0;
  std::int64_t m_userId = 0;
  BYTE m_postMe = 0;
  CString m_country;
  CString m_email;
  CString m_password;
  CString m_message;
  CString m_nickname;
  CString m_proxyText;
  CString m_roomUrl;
  CString m_firstName;
  CString m_lastName;
  BYTE m_automaticProxy = 0;
};

}  // namespace Vekra

class CLoginMgr : public CTVekSingletonPtr<CLoginMgr>,
                  public Vekra::CUserLogin,
                  public boost::enable_shared_from_this<CLoginMgr> {
public:
  // Public for tests, which make instances of their own through a shared pointer; the program
  // uses GetInstance.
  CLoginMgr();
  ~CLoginMgr() override;

  void RunLoginFlow(HWND parent);
  void LoginStep();
  bool ExecuteAfterLogin(PendingHLEvent event);
  bool DoExecuteAfterLoginEvent();
  void StartNewUser(HWND window);
  void StartLogin(HWND window);
  void SaveUserDataToSettings();
  void OnGroupUidAvailable();
  // The user gave the login up (the wait box's exit question): the flow ends declined, so the
  // program exits, and the request in flight is forgotten.
  void DoGiveUpLogin();
  void OnSimpleConnectionCompleted(LONG requestId, LONG responseCode, HRESULT result, std::unique_ptr<BYTE[]> body,
                                   ULONG length) override;
  virtual boost::shared_ptr<CSimpleRequestListenerFeedBack> GetFeedbackPtr();
  bool IsLoginInProgress() const { return m_loginState >= LS_NeedRegistration && m_loginState <= LS_RemindSent; }

  std::int32_t GetLoginState() const { return m_loginState; }
  std::int32_t GetCountryIndex() const { return m_countryIndex; }
  std::int64_t GetRequestTime() const { return m_requestTime; }
  bool HasPendingEvent() const { return m_pendingEvent != nullptr; }

private:
  void ClearDontRequireLoginOnStart();
  // Stamps the request time when the send started and the state is still `state`; else `failed`.
  void AfterSend(bool sent, std::int32_t state, std::int32_t failed);
  void RunRegistrationDialog();
  void RunLoginDialog();
  bool ConfirmExit();
  CString ProgramText(int index) const;
  void ApplyReply(const Vekra::CRegReply& reply);
  void ReplyFailed();

  std::int32_t m_countryIndex = 0;
  std::int32_t m_loginState = LS_None;
  HWND m_parent = nullptr;
  std::int64_t m_requestTime = 0;
  PendingHLEvent m_pendingEvent{nullptr, nullptr};
};
