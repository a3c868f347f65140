/*
 * Checks who answers a message box or modal dialog when nobody sits at the screen. A test either
 * installs a ScriptedAnswerer through a ScopedAnswerer or leaves the default in place, then calls
 * MessageBoxW, AfxMessageBox or RunModalDialog as program code would. It compares the returned
 * button with the queue and, for scripted runs, with the recorded requests. The answerer, the
 * application title and the environment variables are shared by the whole process, so a test that
 * changes one puts it back.
 */
#include "platform/ui/answerer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {

using testing::HasSubstr;

TEST(Answerer, ScriptedAnswerIsReturnedAndTheBoxRecorded) {
  // Kept as a shared pointer so that the test can still queue answers and read records after
  // handing it to the scope.
  auto script = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer use(script);
  script->QueueBoxAnswer(IDCANCEL);
  // Button set, icon, default button and modality are mixed so that the later comparison shows the
  // type is recorded with its bits intact.
  const UINT type = MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL | MB_TOPMOST;
  // This handle names no window; the test only needs a value it can recognise in the record.
  const HWND owner = reinterpret_cast<HWND>(LONG_PTR{0x40});
  EXPECT_EQ(MessageBoxW(owner, L"You are not registered/logged in so Vek will exit now.", L"Vek Warning", type),
            IDCANCEL);

  // Past the end of the script the box is still answered, with its default, and marked so.
  testing::internal::CaptureStderr();
  // The queue is empty now, so MB_DEFBUTTON2 picks the second button of Yes/No, which is No.
  EXPECT_EQ(MessageBoxW(nullptr, L"second", nullptr, MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("\"second\""));

  const auto boxes = script->Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].box.owner, owner);
  EXPECT_EQ(boxes[0].box.caption, L"Vek Warning");
  EXPECT_EQ(boxes[0].box.text, L"You are not registered/logged in so Vek will exit now.");
  EXPECT_EQ(boxes[0].box.type, type);
  EXPECT_EQ(boxes[0].answer, IDCANCEL);
  EXPECT_TRUE(boxes[0].scripted);
  EXPECT_EQ(boxes[1].box.caption, L"Error");  // a box without caption says so
  EXPECT_EQ(boxes[1].answer, IDNO);
  EXPECT_FALSE(boxes[1].scripted);
  EXPECT_EQ(script->UnusedAnswers(), 0u);
}

TEST(Answerer, UnscriptedBoxTakesTheDefaultButtonAtOnce) {
  // The table below holds only for the logging answerer, so a script or an on-screen answerer
  // still in force would end the test here.
  ASSERT_NE(std::dynamic_pointer_cast<plat::LoggingAnswerer>(plat::CurrentAnswerer()), nullptr);
  // The expected button follows from set and default together: with MB_YESNOCANCEL, MB_DEFBUTTON3
  // gives Cancel, while MB_DEFBUTTON4 names a button that is not there and falls back to Yes.
  struct Case {
    UINT type;
    int expected;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_DEFBUTTON2, IDOK},  // no second button: the first is the default
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON4, IDYES},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
      // Icons and modality do not move the default.
      {MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR, IDOK},
      {MB_SYSTEMMODAL | MB_ICONQUESTION | MB_SETFOREGROUND | MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_ICONINFORMATION | MB_RETRYCANCEL, IDRETRY},
  };
  for (const auto& c : cases) {
    // Captured afresh for each case, so the log lines checked belong to this box and not to an
    // earlier one.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, L"Cannot find City or Room to load.", L"Vek Message", c.type), c.expected)
        << std::hex << c.type;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("\"Vek Message\""));
    EXPECT_THAT(log, HasSubstr("\"Cannot find City or Room to load.\""));
  }

  // Cleared first, so the error code read below must have been set by this call.
  SetLastError(0);
  EXPECT_EQ(MessageBoxW(nullptr, L"x", L"y", 0x7), 0);  // no such button set
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MSGBOX_STYLE);
}

TEST(Answerer, AfxMessageBoxIsCaptionedWithTheApplicationTitle) {
  auto script = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer use(script);
  const CString before = plat::ApplicationTitle();
  EXPECT_FALSE(before.IsEmpty());
  plat::SetApplicationTitle(L"Vek");
  script->QueueBoxAnswer(IDYES);
  EXPECT_EQ(AfxMessageBox(L"Keep the cache?", MB_YESNO), IDYES);
  // Put back before the ASSERT, which would leave the test early and carry the changed title into
  // later tests.
  plat::SetApplicationTitle(before);
  ASSERT_EQ(script->Boxes().size(), 1u);
  EXPECT_EQ(script->Boxes()[0].box.caption, L"Vek");
  EXPECT_EQ(script->Boxes()[0].box.owner, nullptr);
}

// Builds an equal request on every call, so a test can compare an answer with a fresh copy of what
// was shown.
plat::DialogRequest CreatePartyDialog() {
  plat::DialogRequest d;
  d.name = L"CCreateGroupDlg";
  d.templateId = 8;
  d.shown.texts[L"party name"] = L"a party";
  d.shown.choices[L"listed"] = 1;
  return d;
}

TEST(Answerer, ScriptedDialogReturnsItsFieldsAndRecordsWhatWasShown) {
  auto script = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer use(script);
  // Only the text is filled in, which lets the test see that the "listed" choice is merged in from
  // the request.
  plat::DialogValues typed;
  typed.texts[L"party name"] = L"Night owls";
  script->QueueDialogAnswer(IDOK, typed);
  script->QueueDialogAnswer(IDCANCEL);

  const plat::DialogAnswer first = plat::RunModalDialog(CreatePartyDialog());
  EXPECT_EQ(first.result, IDOK);
  EXPECT_EQ(first.values.texts.at(L"party name"), L"Night owls");
  EXPECT_EQ(first.values.choices.at(L"listed"), 1);  // untouched by the script: as shown

  const plat::DialogAnswer second = plat::RunModalDialog(CreatePartyDialog());
  EXPECT_EQ(second.result, IDCANCEL);
  // The second answer was queued without values, so everything comes back as it was shown.
  EXPECT_EQ(second.values, CreatePartyDialog().shown);

  const auto dialogs = script->Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].dialog.name, L"CCreateGroupDlg");
  EXPECT_EQ(dialogs[0].dialog.templateId, 8u);
  EXPECT_EQ(dialogs[0].dialog.shown.texts.at(L"party name"), L"a party");
  EXPECT_EQ(dialogs[0].answer.values.texts.at(L"party name"), L"Night owls");
  EXPECT_TRUE(dialogs[0].scripted);
  EXPECT_TRUE(script->Boxes().empty());  // dialogs and boxes keep separate queues
}

TEST(Answerer, UnscriptedDialogEndsWithItsDefaultButton) {
  plat::DialogRequest d;
  d.name = L"CLeaderAloneInGroupDlg";
  d.templateId = 12;
  // Differs from IDOK, so the result can only match if it is taken from the request.
  d.defaultResult = 6;
  d.shown.texts[L"message"] = L"You are now alone in the party";
  testing::internal::CaptureStderr();
  const plat::DialogAnswer answer = plat::RunModalDialog(d);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer.result, 6);
  EXPECT_EQ(answer.values, d.shown);
  EXPECT_THAT(log, HasSubstr("CLeaderAloneInGroupDlg"));
  EXPECT_THAT(log, HasSubstr("\"You are now alone in the party\""));
}

// Stands for the on-screen answerer.
class Interactive : public plat::Answerer {
public:
  // IDRETRY is no button of an MB_OK box, so getting it back shows that this object gave the
  // answer.
  int AnswerBox(const plat::MessageBoxRequest&) override { return ++asked, IDRETRY; }
  plat::DialogAnswer AnswerDialog(const plat::DialogRequest&) override { return {IDRETRY, {}}; }
  int asked = 0;
};

// Sets an environment variable for one scope and restores it at the end; a null value removes the
// variable. The name is kept as a pointer, so it must outlive the object, as the string literals
// used here do.
class Env {
public:
  Env(const char* name, const char* value) : m_name(name) {
    // Copied into a string because the pointer from getenv may not survive the setenv or unsetenv
    // that follows.
    if (const char* old = std::getenv(name)) m_old = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~Env() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(Answerer, InteractiveAnswererOnlyWithADisplayOutsideTests) {
  auto interactive = std::make_shared<Interactive>();
  plat::SetInteractiveAnswerer(interactive);
  // Null means the variable is unset and "" means set but empty; neither counts as a display.
  // VEK_TEST set to "0" counts as being outside a test.
  struct Case {
    const char* test;
    const char* display;
    const char* wayland;
    bool interactive;
  } cases[] = {
      {"1", ":0", nullptr, false},       {"1", nullptr, "wayland-0", false}, {nullptr, nullptr, nullptr, false},
      {nullptr, "", "", false},          {nullptr, ":0", nullptr, true},     {"0", nullptr, "wayland-0", true},
  };
  for (const auto& c : cases) {
    // All three are set in every case, so the environment the tests were started from cannot sway
    // the result.
    Env test("VEK_TEST", c.test), display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", c.wayland);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, L"t", L"c", MB_OK), c.interactive ? IDRETRY : IDOK)
        << (c.test ? c.test : "-") << " " << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
    testing::internal::GetCapturedStderr();
    // An installed script always wins.
    auto script = std::make_shared<plat::ScriptedAnswerer>();
    // Declared after the box was answered, so the script affects only the check below and is gone
    // before the next case.
    plat::ScopedAnswerer use(script);
    EXPECT_EQ(plat::CurrentAnswerer(), script);
  }
  plat::SetInteractiveAnswerer(nullptr);
  // Two of the six cases reach it: DISPLAY alone, and WAYLAND_DISPLAY with VEK_TEST at "0".
  EXPECT_EQ(interactive->asked, 2);
}

TEST(Answerer, BoxesFromManyThreadsAreAllAnsweredAndRecorded) {
  auto script = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer use(script);
  constexpr int kThreads = 4, kEach = 25;
  // The default of a Yes/No box is Yes, so each No must have come from the queue. As the 100
  // answers are equal, it does not matter which thread takes which.
  for (int i = 0; i < kThreads * kEach; ++i) script->QueueBoxAnswer(IDNO);
  std::vector<std::thread> threads;
  std::atomic<int> noes{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i)
        if (MessageBoxW(nullptr, L"t", L"c", MB_YESNO) == IDNO) ++noes;
    });
  // Joined before the counts are read and before the locals captured by reference go away.
  for (auto& th : threads) th.join();
  EXPECT_EQ(noes.load(), kThreads * kEach);
  EXPECT_EQ(script->Boxes().size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(script->UnusedAnswers(), 0u);
}

}  // namespace
