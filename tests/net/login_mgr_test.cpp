/*
 * Checks the login manager's state machine, its request URLs and what it stores, without a server
 * or real dialogs. The fixture installs hooks that record what the manager shows or posts and
 * return answers the test has set. A typical test stores an account, calls RunLoginFlow to pick
 * the first state, calls LoginStep to act on that state, and hands in a server answer with Reply.
 * Time comes from a manual clock, so timeouts and ages are exact. The settings and the hooks are
 * shared by the whole process, so each test sets them up anew and clears them afterwards.
 */
#include "net/login_mgr.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "net/reg_endpoint.h"
#include "net/universe.h"
#include "platform/http/http.h"
#include "platform/thread/message_loop.h"
#include "platform/time/time.h"
#include "platform/ui/answerer.h"

namespace {

// The tm fields count years from 1900 and months from 0, so 2026, 6, 15 becomes 126, 5, 15. timegm
// reads them as UTC whatever the machine's time zone, and the factor 1000 turns seconds into the
// clock's milliseconds.
std::int64_t UtcMillis(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;  // the same local date in every time zone within 11 hours of UTC
  return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

// The flow with every later library replaced by a recorder. Requests go to a loopback port that
// nobody serves; the test thread never pumps, so no answer arrives but the ones a test hands in.
class LoginMgrTest : public ::testing::Test {
protected:
  void SetUp() override {
    CVekSettings::DestroyInstance();
    Settings().Reset();
    // A plain http address is accepted here because its host is a loopback address; with another
    // host the flow would refuse to send and never reach LS_LoginSent.
    ASSERT_TRUE(SetRegistrationServer(L"http://127.0.0.1:9"));

    LoginShellHooks shell;
    shell.confirmExitWithoutLogin = [this] {
      ++exitQuestions;
      return exitAnswer;
    };
    shell.showSecurityUpdateError = [this] { ++securityBoxes; };
    // One text is known and any other index reports failure. The %s is left for the manager to
    // fill, which the connection error test checks.
    shell.loadStringByIndex = [](int index, CString& text) {
      if (index != kTextRegServerError) return false;
      text = L"There was an error connecting %s registration server";
      return true;
    };
    // The event is taken by value and let go when the hook returns, so the recorded pointer is
    // good only for comparing addresses.
    shell.postEvent = [this](PendingHLEvent event) {
      posted.push_back(event.get());
      return true;
    };
    SetLoginShellHooks(shell);

    LoginDialogHooks dialogs;
    dialogs.createWaitingDialog = [this] { waiting.push_back("create"); };
    dialogs.destroyWaitingDialog = [this] { waiting.push_back("destroy"); };
    dialogs.hideWaitingDialog = [this] { waiting.push_back("hide"); };
    dialogs.showWaitingDialog = [this](HWND) { waiting.push_back("show"); };
    dialogs.setWaitingText = [this](int index) { waiting.push_back("text " + std::to_string(index)); };
    // The data is copied before it is overwritten, so loginShown holds what the manager offered
    // and loginAnswer what the user is supposed to have entered. The result is IDCANCEL unless a
    // test changes it. The registration hook below works the same way.
    dialogs.runLoginDialog = [this](LoginDialogData& data) {
      loginShown.push_back(data);
      data = loginAnswer;
      return loginResult;
    };
    dialogs.runRegistrationDialog = [this](RegistrationDialogData& data) {
      registrationShown.push_back(data);
      data = registrationAnswer;
      return registrationResult;
    };
    SetLoginDialogHooks(dialogs);

    LoginGroupHooks groups;
    groups.isActive = [this] { return groupActive; };
    groups.userId = [this] { return groupUserId; };
    groups.retryAfterLogin = [this](const CString& email, const CString& password) {
      retried.emplace_back(email, password);
    };
    SetLoginGroupHooks(groups);
  }

  void TearDown() override {
    // The hooks capture this fixture, so the manager must be gone before they are cleared, and
    // they must be cleared before the fixture dies. The settings go last because the manager uses
    // them.
    mgr.reset();
    SetLoginShellHooks({});
    SetLoginDialogHooks({});
    SetLoginGroupHooks({});
    CVekSettings::DestroyInstance();
  }

  static CVekSettings& Settings() { return *CVekSettings::GetInstance(); }

  // A null text leaves the stored value alone, while an empty one overwrites it. The user id is
  // always written: 0 makes a login request necessary, and another value with full credentials
  // logs in at once.
  void StoreAccount(const wchar_t* email, const wchar_t* password, LONGLONG userId) {
    if (email) Settings().SetText(VS_REmail, email);
    if (password) Settings().SetText(VS_RPassword, password);
    Settings().SetValue64(VS_RUID, userId);
  }

  // Answers whichever request is current at the time of the call; ReplyTo takes the id, so that a
  // test can also deliver an outdated answer.
  void Reply(const std::string& body, HRESULT result = S_OK) { ReplyTo(mgr->GetRequestId(), body, result); }
  // An empty body stands for a failed transfer: null buffer, length 0 and status 0. Any other body
  // arrives with status 200, and ownership of the buffer passes to the manager.
  void ReplyTo(LONG id, const std::string& body, HRESULT result = S_OK) {
    std::unique_ptr<BYTE[]> bytes;
    if (!body.empty()) {
      bytes = std::make_unique<BYTE[]>(body.size());
      std::copy(body.begin(), body.end(), bytes.get());
    }
    mgr->OnSimpleConnectionCompleted(id, body.empty() ? 0 : 200, result, std::move(bytes),
                                     static_cast<ULONG>(body.size()));
  }

  static int s_token;
  static int s_deleted;
  // The pointer is the address of an int, not a real event, so it may be compared but never
  // dereferenced. The deleter only counts. Its counter is static and keeps its value between
  // tests, so a test sets it to 0 before counting.
  static PendingHLEvent Event() {
    return PendingHLEvent(reinterpret_cast<Vekra::CHLEvent*>(&s_token), [](Vekra::CHLEvent*) { ++s_deleted; });
  }

  // Order matters here: the manual clock is in place before the manager is built, and is removed
  // only after the loop and the manager are destroyed.
  plat::ManualClock clock{UtcMillis(2026, 6, 15)};
  plat::ScopedClock scopedClock{clock};
  plat::MessageLoop loop;
  boost::shared_ptr<CLoginMgr> mgr{new CLoginMgr()};

  bool exitAnswer = false;
  int exitQuestions = 0;
  int securityBoxes = 0;
  std::vector<Vekra::CHLEvent*> posted;
  std::vector<std::string> waiting;
  std::vector<LoginDialogData> loginShown;
  LoginDialogData loginAnswer;
  INT_PTR loginResult = IDCANCEL;
  std::vector<RegistrationDialogData> registrationShown;
  RegistrationDialogData registrationAnswer;
  INT_PTR registrationResult = IDCANCEL;
  bool groupActive = false;
  std::int32_t groupUserId = 0;
  std::vector<std::pair<CString, CString>> retried;
};

int LoginMgrTest::s_token = 0;
int LoginMgrTest::s_deleted = 0;

// The text is taken as UTF-8 and every byte is escaped, including letters and digits that a URL
// would allow as they are. U+00E9 is the two bytes c3 a9, so it gives %c3%a9; the character beyond
// the 16-bit range gives four escapes.
TEST(LoginQuery, EveryUtf8ByteIsWrittenAsLowerCaseHex) {
  const struct {
    const wchar_t* text;
    const wchar_t* encoded;
  } cases[] = {
      {L"ab-1", L"%61%62%2d%31"},
      {L"", L""},
      {L"A Z", L"%41%20%5a"},
      {L"&=?%+", L"%26%3d%3f%25%2b"},
      {L"\u00e9", L"%c3%a9"},
      {L"\U0001F600", L"%f0%9f%98%80"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeQueryValue(c.text), c.encoded) << c.encoded;
}

// Indexes 1 to 239 name countries. Both ends, 0 and 240, are blank entries of two spaces, and an
// index outside the table gives the same blank instead of reading past it.
TEST(LoginQuery, CountryIndexToCode) {
  const struct {
    int index;
    const wchar_t* code;
  } cases[] = {{13, L"AU"}, {1, L"AF"}, {80, L"DE"}, {229, L"US"}, {239, L"ZW"},
               {0, L"  "},  {240, L"  "}, {-1, L"  "}, {241, L"  "}};
  for (const auto& c : cases) EXPECT_STREQ(CountryCodeOfIndex(c.index), c.code) << c.index;
  std::set<std::wstring> codes;
  for (int i = 1; i < 240; ++i) codes.insert(CountryCodeOfIndex(i));
  EXPECT_EQ(codes.size(), 239u);  // no code twice
}

TEST_F(LoginMgrTest, RequestUrlsCarryTheKeysInOrder) {
  registrationAnswer.email = L"ab-1";
  registrationAnswer.nickname = L"n";
  registrationAnswer.password = L"p w";
  registrationAnswer.firstName = L"F";
  registrationAnswer.lastName = L"";
  registrationAnswer.day = 3;
  registrationAnswer.month = 4;
  registrationAnswer.year = 1990;
  registrationAnswer.country = 13;
  registrationAnswer.gender = 2;
  registrationAnswer.postMe = true;
  registrationResult = IDOK;
  // The room URL is taken from this setting when the flow runs, so it has to be stored before
  // RunLoginFlow.
  Settings().SetText(VS_DefaultCityURLPath, L"r/1");
  mgr->RunLoginFlow(nullptr);
  // No account is stored, so the flow asks for a registration; this step runs the dialog hook,
  // takes over its answer and sends the request.
  mgr->LoginStep();
  ASSERT_EQ(mgr->GetLoginState(), LS_RegistrationSent);
  // The comparison is exact, so the order of the keys counts too. Typed texts are escaped, but
  // numbers and codes are written plainly: country 13 becomes AU and gender 2 becomes F. An empty
  // last name still keeps its key.
  EXPECT_EQ(mgr->BuildRegisterUrl(L"E"),
            L"E?action=register&browserv=391100&yob=1990&gender=F&postme=1&email=%61%62%2d%31&nickname=%6e"
            L"&pass=%70%20%77&country=AU&yobmonth=4&yobday=3&firstname=%46&lastname=&roomurl=%72%2f%31");
  EXPECT_EQ(mgr->BuildLoginUrl(L"E"), L"E?action=login&email=%61%62%2d%31&pass=%70%20%77&roomurl=%72%2f%31");
  EXPECT_EQ(mgr->BuildRemindUrl(L"E"), L"E?action=remind&email=%61%62%2d%31");
  // Unlike the empty last name, an empty room URL removes its key altogether.
  mgr->SetRoomUrl(L"");
  EXPECT_EQ(mgr->BuildLoginUrl(L"E"), L"E?action=login&email=%61%62%2d%31&pass=%70%20%77");
}

// Withholding the year sends yob=0 although 1990 was entered. A gender that was not chosen has no
// letter, and index 240 has a code of two blanks, which is sent as an empty value and not as
// escaped spaces.
TEST_F(LoginMgrTest, AWithheldYearAndTheBlankCountryAreSentEmpty) {
  registrationAnswer.email = L"e";
  registrationAnswer.year = 1990;
  registrationAnswer.withholdYear = true;
  registrationAnswer.country = 240;
  registrationResult = IDOK;
  mgr->RunLoginFlow(nullptr);
  mgr->LoginStep();
  const std::wstring url = mgr->BuildRegisterUrl(L"E");
  EXPECT_NE(url.find(L"&yob=0&gender=&postme=0&"), std::wstring::npos) << url;
  EXPECT_NE(url.find(L"&country=&"), std::wstring::npos) << url;
}

TEST_F(LoginMgrTest, EmailPassAttributesUseTheUniverseFormatSafely) {
  StoreAccount(L"a@b", L"x", 7);
  mgr->RunLoginFlow(nullptr);
  EXPECT_EQ(mgr->BuildEmailPassAttributes(), L";email=%61%40%62;pass=%78");
  // A format with more conversions than texts reads nothing it was not given.
  Vekra::CGeneralUniParams& params = CUniverse::GetInstance()->GetGeneralParams();
  // The first two %s take the e-mail and the password. No text is left for the third %s and the
  // %d, so they are copied out as written, and %% becomes a single percent sign.
  params.SetParamByName(L"EmailPassAttribsFormat", L"?e=%s&p=%s&x=%s%d%%");
  EXPECT_EQ(mgr->BuildEmailPassAttributes(), L"?e=%61%40%62&p=%78&x=%s%d%");
  // The universe is a singleton that TearDown does not reset, so the format is put back for the
  // tests that follow.
  params.SetParamByName(L"EmailPassAttribsFormat", L";email=%s;pass=%s");
}

TEST_F(LoginMgrTest, FirstStartAsksForARegistration) {
  mgr->RunLoginFlow(nullptr);
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedRegistration);
  EXPECT_TRUE(mgr->IsLoginInProgress());
  EXPECT_EQ(waiting, (std::vector<std::string>{"destroy", "create"}));
  // The flow stores the current version as it runs, so a later start finds it in the settings.
  EXPECT_EQ(Settings().GetValue(VS_RVersion), 391100.0f);
  // The dialog hook answers IDCANCEL and the exit question gets no, so the dialog is shown once
  // and nothing is sent.
  mgr->LoginStep();
  ASSERT_EQ(registrationShown.size(), 1u);
  EXPECT_EQ(waiting.back(), "hide");
  EXPECT_EQ(mgr->GetRequestId(), 0);
}

// Credentials together with a nonzero user id count as an earlier login that succeeded. The
// waiting dialog is removed but not created, and a further LoginStep has nothing left to show.
TEST_F(LoginMgrTest, StoredCredentialsWithAUserIdLogInWithoutARequest) {
  StoreAccount(L"a@b", L"pw", 42);
  mgr->RunLoginFlow(nullptr);
  EXPECT_EQ(mgr->GetLoginState(), LS_LoggedIn);
  EXPECT_FALSE(mgr->IsLoginInProgress());
  EXPECT_EQ(mgr->GetRequestId(), 0);
  EXPECT_EQ(waiting, (std::vector<std::string>{"destroy"}));
  mgr->LoginStep();
  EXPECT_TRUE(loginShown.empty());
  EXPECT_TRUE(registrationShown.empty());
}

// The limit lies between the first and third cases: a stored version of 350001 leads to the login
// dialog, while 350000 or lower leads to registration. A float holds whole numbers of this size
// exactly, so the neighbours stay distinct.
TEST_F(LoginMgrTest, AStoredEmailWithoutPasswordChoosesTheDialogByTheStoredVersion) {
  const struct {
    float version;
    std::int32_t state;
  } cases[] = {{350001, LS_NeedLogin}, {391100, LS_NeedLogin}, {350000, LS_NeedRegistration}, {0, LS_NeedRegistration}};
  for (const auto& c : cases) {
    StoreAccount(L"a@b", nullptr, 0);
    // Each pass must set the version again because the flow has just replaced it with 391100.
    Settings().SetValue(VS_RVersion, c.version);
    mgr->RunLoginFlow(nullptr);
    EXPECT_EQ(mgr->GetLoginState(), c.state) << c.version;
    EXPECT_EQ(Settings().GetValue(VS_RVersion), 391100.0f);
  }
}

TEST_F(LoginMgrTest, ANewUserShowsTheLoginDialogWithAnEmptyPassword) {
  StoreAccount(L"a@b", L"pw", 42);
  Settings().SetValue(VS_DontRequireLoginOnStart, 1);
  mgr->RunLoginFlow(nullptr);
  // The stored password becomes the marker text "New user", which keeps this state apart from a
  // first start. The dialog must not offer that marker as a password, so it is handed an empty
  // one.
  mgr->StartNewUser(nullptr);
  EXPECT_EQ(Settings().GetText(VS_RPassword), L"New user");
  EXPECT_EQ(Settings().GetText(VS_REmail), L"");
  EXPECT_EQ(Settings().GetValue64(VS_RUID), 0);
  EXPECT_EQ(Settings().GetValue(VS_DontRequireLoginOnStart), 0.0f);
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedLogin);
  mgr->LoginStep();
  ASSERT_EQ(loginShown.size(), 1u);
  EXPECT_EQ(loginShown[0].password, L"");
  EXPECT_EQ(loginShown[0].email, L"");
}

TEST_F(LoginMgrTest, CancellingADialogAsksWhetherToExit) {
  const struct {
    bool registration;
    bool exit;
    std::int32_t state;
  } cases[] = {{true, true, LS_Declined}, {true, false, LS_NeedRegistration},
               {false, true, LS_Declined}, {false, false, LS_NeedLogin}};
  for (const auto& c : cases) {
    // An empty e-mail leads to the registration dialog. An e-mail without a password, together
    // with the current version set below, leads to the login dialog.
    StoreAccount(c.registration ? L"" : L"a@b", L"", 0);
    Settings().SetValue(VS_RVersion, 391100);
    mgr->RunLoginFlow(nullptr);
    exitAnswer = c.exit;
    const int asked = exitQuestions;
    mgr->LoginStep();
    EXPECT_EQ(exitQuestions, asked + 1);
    // Yes to the exit question ends the login as declined; no keeps the state, so the next
    // LoginStep shows the same dialog again.
    EXPECT_EQ(mgr->GetLoginState(), c.state) << c.registration << c.exit;
    EXPECT_EQ(mgr->IsLoginInProgress(), !c.exit);
  }
  mgr->LoginStep();
  EXPECT_EQ(waiting.back(), "hide");
}

// A link is reported as IDOK with a flag set. The flag goes before the rest of the answer: the
// state moves to the other dialog and no request is sent with the empty fields.
TEST_F(LoginMgrTest, TheDialogsLinksSwitchBetweenThem) {
  registrationAnswer.existingUser = true;
  registrationResult = IDOK;
  mgr->RunLoginFlow(nullptr);
  mgr->LoginStep();
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedLogin);
  loginAnswer.newUser = true;
  loginResult = IDOK;
  mgr->LoginStep();
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedRegistration);
  EXPECT_EQ(mgr->GetRequestId(), 0);
}

TEST_F(LoginMgrTest, ASuccessfulLoginStoresTheUserAndPostsTheWaitingEvent) {
  StoreAccount(L"a@b", L"pw", 0);
  s_deleted = 0;
  // No flow has run yet, so handing over the event starts one; user id 0 makes it send a request,
  // and the event waits for the answer.
  EXPECT_TRUE(mgr->ExecuteAfterLogin(Event()));
  ASSERT_EQ(mgr->GetLoginState(), LS_LoginSent);
  EXPECT_NE(mgr->GetRequestId(), 0);
  EXPECT_EQ(mgr->GetRequestTime(), plat::WallMilliseconds());
  EXPECT_TRUE(posted.empty());

  ReplyTo(mgr->GetRequestId() - 1, "<Login Success=\"1\" UID=\"1\"/>");  // an earlier request's
  EXPECT_EQ(mgr->GetLoginState(), LS_LoginSent);

  // The answer has no Email, so the stored address stays, while the Password it carries replaces
  // the stored one. The user id needs more than 32 bits, which would show any narrowing on the way
  // to the settings.
  Reply("<Login Success=\"1\" UID=\"123456789012\" YOB=\"1990\" MOB=\"2\" DOB=\"3\" Gender=\"M\" "
        "FirstName=\"F\" Password=\"new\"/>");
  EXPECT_EQ(mgr->GetLoginState(), LS_LoggedIn);
  EXPECT_EQ(mgr->GetRequestTime(), 0);
  EXPECT_EQ(Settings().GetValue64(VS_RUID), 123456789012LL);
  EXPECT_EQ(Settings().GetText(VS_RPassword), L"new");
  EXPECT_EQ(Settings().GetText(VS_REmail), L"a@b");
  EXPECT_EQ(Settings().GetValue(VS_RBirthYear), 1990.0f);
  EXPECT_EQ(Settings().GetValue(VS_RMale), 1.0f);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], reinterpret_cast<Vekra::CHLEvent*>(&s_token));
  EXPECT_FALSE(mgr->HasPendingEvent());
  // The group login is retried with the password from the answer, not the one that was sent, and
  // even though groupActive is false here.
  ASSERT_EQ(retried.size(), 1u);
  EXPECT_EQ(retried[0].first, L"a@b");
  EXPECT_EQ(retried[0].second, L"new");
  EXPECT_EQ(mgr->GetRoomUrl(), L"");
}

TEST_F(LoginMgrTest, AnEventHandedDuringALoginWaitsForItWithoutASecondFlow) {
  StoreAccount(L"a@b", L"pw", 0);
  mgr->RunLoginFlow(nullptr);
  ASSERT_EQ(mgr->GetLoginState(), LS_LoginSent);
  const LONG request = mgr->GetRequestId();
  EXPECT_TRUE(mgr->ExecuteAfterLogin(Event()));
  // Returns true while the event is still waiting, so true does not mean that it was posted.
  EXPECT_TRUE(mgr->DoExecuteAfterLoginEvent());
  EXPECT_EQ(mgr->GetRequestId(), request);  // no new login request
  EXPECT_TRUE(mgr->HasPendingEvent());
  EXPECT_TRUE(posted.empty());
  Reply("<Login Success=\"1\" UID=\"7\"/>");
  EXPECT_EQ(mgr->GetLoginState(), LS_LoggedIn);
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_FALSE(mgr->HasPendingEvent());

  // A newcomer's registration dialog state keeps the event as well, and the dialog's flow goes on.
  StoreAccount(L"", L"", 0);
  // Running the flow again rereads the settings, and the emptied account takes the manager from
  // logged in back to registration.
  mgr->RunLoginFlow(nullptr);
  ASSERT_EQ(mgr->GetLoginState(), LS_NeedRegistration);
  Settings().SetText(VS_REmail, L"x@y");  // a new flow would read this and change state
  Settings().SetText(VS_RPassword, L"pw");
  EXPECT_TRUE(mgr->ExecuteAfterLogin(Event()));
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedRegistration);
  EXPECT_EQ(posted.size(), 1u);
}

TEST_F(LoginMgrTest, AnEventForALoggedInUserIsPostedAtOnce) {
  StoreAccount(L"a@b", L"pw", 42);
  s_deleted = 0;
  // Before any flow ran: the stored account logs in without a request, and the event goes out.
  EXPECT_TRUE(mgr->ExecuteAfterLogin(Event()));
  EXPECT_EQ(mgr->GetLoginState(), LS_LoggedIn);
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_TRUE(mgr->ExecuteAfterLogin(Event()));
  EXPECT_EQ(posted.size(), 2u);
  // A null event is turned down even though the user is logged in, and the next call returns false
  // because nothing is waiting.
  EXPECT_FALSE(mgr->ExecuteAfterLogin(PendingHLEvent(nullptr, nullptr)));
  EXPECT_FALSE(mgr->DoExecuteAfterLoginEvent());
}

// The manager owns one waiting event at a time. The second replaces and deletes the first, which
// makes the count 1; destroying the manager deletes the second, which makes it 2. No login
// succeeds, so neither is posted.
TEST_F(LoginMgrTest, AReplacedOrLeftEventIsDeleted) {
  s_deleted = 0;
  EXPECT_TRUE(mgr->ExecuteAfterLogin(Event()));
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedRegistration);
  EXPECT_TRUE(mgr->ExecuteAfterLogin(Event()));
  EXPECT_EQ(s_deleted, 1);
  mgr.reset();
  EXPECT_EQ(s_deleted, 2);
  EXPECT_TRUE(posted.empty());
}

// Show selects the next dialog, and an empty Show after a login request falls back to the login
// dialog. The message and nickname from the answer are kept in all three cases, and the request
// time returns to 0 so that no resend is due.
TEST_F(LoginMgrTest, ARefusalShowsTheDialogTheServerAsksFor) {
  const struct {
    const char* show;
    std::int32_t state;
  } cases[] = {{"register", LS_NeedRegistration}, {"login", LS_NeedLogin}, {"", LS_NeedLogin}};
  for (const auto& c : cases) {
    StoreAccount(L"a@b", L"pw", 0);
    mgr->RunLoginFlow(nullptr);
    ASSERT_EQ(mgr->GetLoginState(), LS_LoginSent);
    Reply(std::string("<Login Success=\"0\" Show=\"") + c.show + "\" Message=\"Refused\" Nickname=\"nick2\"/>");
    EXPECT_EQ(mgr->GetLoginState(), c.state) << c.show;
    EXPECT_EQ(mgr->GetMessage(), L"Refused");
    EXPECT_EQ(mgr->GetNickname(), L"nick2");
    EXPECT_EQ(mgr->GetRequestTime(), 0);
  }
  // The last pass ended in LS_NeedLogin, so this step shows the login dialog and hands it the
  // server's message.
  mgr->LoginStep();
  ASSERT_EQ(loginShown.size(), 1u);
  EXPECT_EQ(loginShown[0].message, L"Refused");
}

TEST_F(LoginMgrTest, ARegistrationRefusedWithShowRegisterShowsTheRegistrationDialogWithItsText) {
  registrationAnswer.email = L"e";
  registrationResult = IDOK;
  mgr->RunLoginFlow(nullptr);
  mgr->LoginStep();
  ASSERT_EQ(mgr->GetLoginState(), LS_RegistrationSent);
  Reply("<Login Success=\"0\" Show=\"register\" Message=\"That e-mail is taken\"/>");
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedRegistration);
  // Cancelling keeps the second dialog from sending another request; the hook has already copied
  // the data it was shown.
  registrationResult = IDCANCEL;
  mgr->LoginStep();
  ASSERT_EQ(registrationShown.size(), 2u);
  EXPECT_EQ(registrationShown[1].message, L"That e-mail is taken");
}

// A cut-off document that arrived with S_OK is treated like a transfer that failed: back to the
// login dialog with the general connection text, its %s filled with "Vek", and without the
// security box.
TEST_F(LoginMgrTest, AMalformedOrFailedAnswerShowsTheConnectionError) {
  const struct {
    std::string body;
    HRESULT result;
  } cases[] = {{"<Login Success=\"1\"", S_OK}, {"", INET_E_CANNOT_CONNECT}, {"", INET_E_DOWNLOAD_FAILURE}};
  for (const auto& c : cases) {
    StoreAccount(L"a@b", L"pw", 0);
    mgr->RunLoginFlow(nullptr);
    ASSERT_EQ(mgr->GetLoginState(), LS_LoginSent);
    Reply(c.body, c.result);
    EXPECT_EQ(mgr->GetLoginState(), LS_NeedLogin) << c.body;
    EXPECT_EQ(mgr->GetMessage(), L"There was an error connecting Vek registration server");
    EXPECT_EQ(waiting.back(), "hide");
  }
  EXPECT_EQ(securityBoxes, 0);
}

// This one result code is handled apart from the other failures: its own box appears, the login
// ends as declined and no message is kept for a dialog.
TEST_F(LoginMgrTest, ASecurityFailureShowsTheUpdateBoxAndEnds) {
  StoreAccount(L"a@b", L"pw", 0);
  mgr->RunLoginFlow(nullptr);
  Reply("", INET_E_SECURITY_PROBLEM);
  EXPECT_EQ(securityBoxes, 1);
  EXPECT_EQ(mgr->GetLoginState(), LS_Declined);
  EXPECT_EQ(mgr->GetMessage(), L"");
}

TEST_F(LoginMgrTest, AReminderAnswerGoesBackToTheLoginDialog) {
  StoreAccount(L"a@b", L"", 0);
  // An e-mail without a password reaches the login dialog only when the stored version is recent
  // enough.
  Settings().SetValue(VS_RVersion, 391100);
  loginAnswer.email = L"c@d";
  loginAnswer.remind = true;
  loginResult = IDOK;
  mgr->RunLoginFlow(nullptr);
  mgr->LoginStep();
  ASSERT_EQ(mgr->GetLoginState(), LS_RemindSent);
  EXPECT_EQ(mgr->GetEmail(), L"c@d");
  // Success here means that the reminder was accepted, not that the user is logged in, so the
  // state goes back to the dialog with the server's text.
  Reply("<Login Success=\"1\" Message=\"Mail sent\"/>");
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedLogin);
  EXPECT_EQ(mgr->GetMessage(), L"Mail sent");
  EXPECT_TRUE(posted.empty());
}

TEST_F(LoginMgrTest, AnUnansweredRequestIsSentAgainAfterThirtySeconds) {
  StoreAccount(L"a@b", L"pw", 0);
  mgr->RunLoginFlow(nullptr);
  const LONG first = mgr->GetRequestId();
  const std::int64_t sentAt = mgr->GetRequestTime();
  ASSERT_NE(first, 0);
  // At exactly 30000 ms the request still stands and the step only refreshes the waiting dialog,
  // first its text and then showing it. One millisecond more sends a new request with a new id,
  // and its time becomes sentAt + 30001.
  clock.AdvanceMs(30000);
  mgr->LoginStep();
  EXPECT_EQ(mgr->GetRequestId(), first);
  EXPECT_EQ(waiting.back(), "show");
  EXPECT_EQ(waiting[waiting.size() - 2], "text 287");
  clock.AdvanceMs(1);
  mgr->LoginStep();
  EXPECT_NE(mgr->GetRequestId(), first);
  EXPECT_EQ(mgr->GetRequestTime(), sentAt + 30001);
  EXPECT_EQ(mgr->GetLoginState(), LS_LoginSent);
  // The first request's late answer no longer counts.
  ReplyTo(first, "<Login Success=\"1\" UID=\"9\"/>");
  EXPECT_EQ(mgr->GetLoginState(), LS_LoginSent);
}

// The refusal is decided before a request is made, so the id and time stay 0. The endpoint is
// named in the message and in the log, but the log must hold the password neither as typed nor
// escaped; %73 is the escape of its first letter.
TEST_F(LoginMgrTest, APlainHttpEndpointIsRefusedAndNothingIsSent) {
  ASSERT_TRUE(SetRegistrationServer(L"http://register.vek.example"));
  StoreAccount(L"a@b", L"secret-pw", 0);
  testing::internal::CaptureStderr();
  mgr->RunLoginFlow(nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mgr->GetLoginState(), LS_NeedLogin);
  EXPECT_EQ(mgr->GetRequestId(), 0);
  EXPECT_EQ(mgr->GetRequestTime(), 0);
  EXPECT_NE(mgr->GetMessage().str().find(L"http://register.vek.example/register is not a secure"), std::wstring::npos);
  EXPECT_NE(log.find("http://register.vek.example/register"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.find("%73"), std::string::npos);
}

// Month 0 counts as December and day 0 as the last day of the month, so an incomplete date makes
// someone adult as late as it could. The length of February comes from the current year: for a
// birth in 2006, the 28th is too early in 2024, a leap year. Without a birth year nobody counts as
// adult.
TEST_F(LoginMgrTest, AdultsAreEighteenOnTodaysLocalDate) {
  const struct {
    const char* what;
    int year, month, day;  // today
    int birthYear, birthMonth, birthDay;
    bool adult;
  } cases[] = {
      {"birthday today", 2026, 6, 15, 2008, 6, 15, true},
      {"birthday tomorrow", 2026, 6, 15, 2008, 6, 16, false},
      {"no birth year", 2026, 6, 15, 0, 1, 1, false},
      {"month 0 on 31 December", 2026, 12, 31, 2008, 0, 0, true},
      {"month 0 on 30 December", 2026, 12, 30, 2008, 0, 0, false},
      {"February, leap year, 29th", 2024, 2, 29, 2006, 2, 0, true},
      {"February, leap year, 28th", 2024, 2, 28, 2006, 2, 0, false},
      {"February, common year, 28th", 2025, 2, 28, 2007, 2, 0, true},
      {"well past", 2026, 1, 1, 1970, 12, 31, true},
  };
  for (const auto& c : cases) {
    clock.SetWallMs(UtcMillis(c.year, c.month, c.day));
    // The flag and the text start out as for an adult, so the false cases prove that saving clears
    // both and the true cases that it leaves the text alone.
    Settings().SetValue(VS_IsAdult, 1);
    Settings().SetText(VS_Password, L"hint");
    StoreAccount(L"a@b", L"pw", 1);
    Settings().SetValue(VS_RBirthYear, static_cast<float>(c.birthYear));
    Settings().SetValue(VS_RBirthMonth, static_cast<float>(c.birthMonth));
    Settings().SetValue(VS_RBirthDay, static_cast<float>(c.birthDay));
    // Loads the stored birth date into the manager, and the nonzero user id keeps a request from
    // being sent; the save then works out the age from the clock.
    mgr->RunLoginFlow(nullptr);
    mgr->SaveUserDataToSettings();
    EXPECT_EQ(Settings().IsAdult(), c.adult) << c.what;
    EXPECT_EQ(Settings().GetText(VS_Password), c.adult ? L"hint" : L"") << c.what;
  }
}

// The ids are compared in full: (1 << 32) | 5 has the same low 32 bits as 5 and is still replaced.
// The group's id is widened as unsigned, so -1 is stored as 0xFFFFFFFF and not as a negative
// number. An inactive group changes nothing.
TEST_F(LoginMgrTest, TheGroupServersUserIdReplacesADifferentOne) {
  const struct {
    bool active;
    std::int32_t groupId;
    LONGLONG own;
    LONGLONG stored;
  } cases[] = {
      {false, 5, 7, 7},
      {true, 5, 7, 5},
      {true, 5, 5, 5},
      {true, 5, (1LL << 32) | 5, 5},
      {true, -1, 7, 0xFFFFFFFFLL},
  };
  for (const auto& c : cases) {
    StoreAccount(L"a@b", L"pw", c.own);
    mgr->RunLoginFlow(nullptr);
    groupActive = c.active;
    groupUserId = c.groupId;
    mgr->OnGroupUidAvailable();
    EXPECT_EQ(mgr->GetUserId(), c.stored) << c.groupId << " " << c.own;
    EXPECT_EQ(Settings().GetValue64(VS_RUID), c.stored);
  }
}

}  // namespace
