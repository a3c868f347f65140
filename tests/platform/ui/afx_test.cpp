// The application framework headless: run-time classes, the single-document set, command
// routing, and the application's loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/afxwin.h"

namespace {

std::vector<std::string> g_calls;

constexpr UINT kViewCmd = 40001, kDocCmd = 40002, kFrameCmd = 40003, kAppCmd = 40004, kAllCmd = 40005;
constexpr UINT WM_APP_PING = WM_APP + 1;

class TestDoc : public CDocument {
  DECLARE_DYNCREATE(TestDoc)
public:
  void OnDoc() { g_calls.push_back("doc"); }
  void OnAll() { g_calls.push_back("doc-all"); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestDoc, CDocument)
BEGIN_MESSAGE_MAP(TestDoc, CDocument)
  ON_COMMAND(kDocCmd, OnDoc)
  ON_COMMAND(kAllCmd, OnAll)
END_MESSAGE_MAP()

class TestView : public CFormView {
  DECLARE_DYNCREATE(TestView)
public:
  TestView() : CFormView(102) {}
  void OnInitialUpdate() override {
    CFormView::OnInitialUpdate();
    g_calls.push_back("initial-update");
  }
  void OnView() { g_calls.push_back("view"); }
  void OnViewport() { g_calls.push_back("viewport-click"); }
  void OnLButtonDown(UINT, CPoint p) { g_calls.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  BOOL OnMouseWheel(UINT, short delta, CPoint) {
    g_calls.push_back("wheel " + std::to_string(delta));
    return TRUE;
  }
  LRESULT OnPing(WPARAM w, LPARAM) {
    g_calls.push_back("ping " + std::to_string(w));
    return 7;
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestView, CFormView)
BEGIN_MESSAGE_MAP(TestView, CFormView)
  ON_COMMAND(kViewCmd, OnView)
  ON_STN_CLICKED(1050, OnViewport)
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEWHEEL()
  ON_MESSAGE(WM_APP_PING, OnPing)
END_MESSAGE_MAP()

class TestFrame : public CFrameWnd {
  DECLARE_DYNCREATE(TestFrame)
public:
  void OnFrame() { g_calls.push_back("frame"); }
  void OnMove(int x, int y) {
    g_calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    CFrameWnd::OnMove(x, y);
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
  ON_COMMAND(kFrameCmd, OnFrame)
  ON_WM_MOVE()
END_MESSAGE_MAP()

class TestApp : public CWinApp {
public:
  TestApp() : CWinApp(L"Vek Test") {}
  BOOL OnIdle(LONG count) override {
    ++idles;
    if (onIdle) onIdle(count);
    return TRUE;  // always wants more, as the shell's frame loop does
  }
  void OnApp() { g_calls.push_back("app"); }
  int idles = 0;
  std::function<void(LONG)> onIdle;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
  ON_COMMAND(kAppCmd, OnApp)
END_MESSAGE_MAP()

class Afx : public ::testing::Test {
protected:
  void SetUp() override { g_calls.clear(); }
  void TearDown() override { EXPECT_EQ(plat::LiveWindowCount(), m_before); }
  std::size_t m_before = plat::LiveWindowCount();
};

TEST_F(Afx, RunTimeClassesCreateObjectsDynamically) {
  CObject* o = RUNTIME_CLASS(TestView)->CreateObject();
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CView)));
  EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_FALSE(o->IsKindOf(RUNTIME_CLASS(CDocument)));
  EXPECT_STREQ(o->GetRuntimeClass()->m_lpszClassName, "TestView");
  delete o;
  EXPECT_EQ(RUNTIME_CLASS(CView)->CreateObject(), nullptr) << "no dynamic creation";
}

// The single-document set of the test classes, opened as the shell opens it: the main frame.
CFrameWnd* OpenDocument(TestApp& app) {
  app.AddDocTemplate(new CSingleDocTemplate(101, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView)));
  CCommandLineInfo info;
  app.ParseCommandLine(info);
  return app.ProcessShellCommand(info) ? static_cast<CFrameWnd*>(app.m_pMainWnd) : nullptr;
}

TEST_F(Afx, SingleDocumentSetRoutesCommandsViewDocumentFrameApplication) {
  TestApp app;
  app.m_nCmdShow = SW_SHOWNORMAL;
  auto* frame = OpenDocument(app);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsKindOf(RUNTIME_CLASS(TestFrame)));
  EXPECT_TRUE(frame->IsWindowVisible());
  auto* view = frame->GetActiveView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->GetDocument()->IsKindOf(RUNTIME_CLASS(TestDoc)));
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "initial-update"), 1);

  // The frame has a caption and a menu bar; the view fills the client area below them.
  frame->MoveWindow(0, 0, 1024, 721, FALSE);
  CRect r;
  view->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(0, 53, 1024, 721));

  g_calls.clear();
  for (UINT id : {kViewCmd, kDocCmd, kFrameCmd, kAppCmd, kAllCmd}) frame->SendMessage(WM_COMMAND, id, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"view", "doc", "frame", "app", "doc-all"}));
  AFX_CMDHANDLERINFO where;
  EXPECT_TRUE(frame->OnCmdMsg(kFrameCmd, 0, nullptr, &where));
  EXPECT_EQ(where.pTarget, frame);
  EXPECT_FALSE(frame->OnCmdMsg(49999, 0, nullptr, nullptr));

  // Messages reach the view's handlers with their parameters unpacked.
  g_calls.clear();
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 34));
  view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), MAKELPARAM(5, 6));
  view->SendMessage(WM_COMMAND, MAKEWPARAM(1050, STN_CLICKED), 1);
  EXPECT_EQ(view->SendMessage(WM_APP_PING, 9, 0), 7);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"down 12,34", "wheel -120", "viewport-click", "ping 9"}));
  EXPECT_EQ(CWnd::FromHandle(view->m_hWnd), view);

  frame->DestroyWindow();
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

// A window that takes the focus over the frame (a dialog's edit field) and goes: the focus comes
// back through the frame and its view to the control of the view that had it, as a user expects
// of typing after the dialog closed.
TEST_F(Afx, FocusReturnsThroughTheFrameToTheViewsControl) {
  TestApp app;
  auto* frame = OpenDocument(app);
  ASSERT_NE(frame, nullptr);
  const HWND view = frame->GetActiveView()->m_hWnd;
  const HWND control = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, view, nullptr, nullptr, nullptr);
  ASSERT_NE(control, nullptr);

  // Given to the frame, the focus goes to its view, which has no control to give it yet.
  SetFocus(frame->m_hWnd);
  EXPECT_EQ(GetFocus(), view);
  SetFocus(control);

  const auto dialogOver = [&](const std::function<void()>& meanwhile) {
    const HWND dialog = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, frame->m_hWnd, nullptr,
                                        nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    SetActiveWindow(dialog);
    SetFocus(dialog);
    meanwhile();
    DestroyWindow(dialog);
    SetActiveWindow(frame->m_hWnd);
  };
  dialogOver([] {});
  EXPECT_EQ(GetFocus(), control);

  // A control that went meanwhile is not given the focus; the view keeps it.
  dialogOver([&] { DestroyWindow(control); });
  EXPECT_EQ(GetFocus(), view);
  frame->DestroyWindow();
}

TEST_F(Afx, RunKeepsHandlingMessagesWhileOnIdleAlwaysWantsMore) {
  TestApp app;
  plat::MessageLoop loop;
  HWND target = nullptr;
  {
    auto* frame = new TestFrame();
    ASSERT_TRUE(frame->LoadFrame(0, WS_POPUP));
    target = frame->m_hWnd;
    app.m_pMainWnd = frame;
  }
  g_calls.clear();
  std::thread quitter;
  app.onIdle = [&](LONG count) {
    // A posted move arrives between idle passes.
    if (app.idles == 3) PostMessageW(target, WM_MOVE, 0, MAKELPARAM(3, 4));
    if (count > 100 && !g_calls.empty() && !quitter.joinable()) {
      // Another thread ends the loop with its code.
      const DWORD id = app.m_nThreadID;
      quitter = std::thread([id] { plat::PostThreadMessage(id, WM_QUIT, 42, 0); });
    }
  };
  const int code = app.Run();
  quitter.join();
  EXPECT_EQ(code, 42);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"move 3,4"}));
  EXPECT_GT(app.idles, 100);
  DestroyWindow(target);
}

TEST_F(Afx, ClosingTheMainFrameEndsRun) {
  TestApp app;
  plat::MessageLoop loop;
  auto* frame = new TestFrame();
  ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW));
  app.m_pMainWnd = frame;
  frame->PostMessage(WM_CLOSE);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST_F(Afx, CommandLineSwitchesAndFileName) {
  const char* argv[] = {"/Embedding", "-nologo", "city.vkx", "/RegServer"};
  plat::SetCommandLine(4, argv);
  TestApp app;
  CCommandLineInfo info;
  app.ParseCommandLine(info);
  plat::SetCommandLine(0, nullptr);
  EXPECT_TRUE(info.m_bRunEmbedded);
  EXPECT_FALSE(info.m_bShowSplash);
  EXPECT_EQ(std::wstring(info.m_strFileName), L"city.vkx");
  EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::AppRegister);
  EXPECT_FALSE(app.ProcessShellCommand(info));
}

}  // namespace
