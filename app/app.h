// The application object: brings the process up in a fixed order (single instance, command line,
// the COM switches, the splash screen, the document template, the main window), runs the idle
// frame loop and takes the process down again.
#pragma once

#include "app/command_line.h"
#include "app/single_instance.h"
#include "platform/ui/afxwin.h"

class CAppForm;

// The main view's high-level-event handlers the shell registers at start-up.
void InstallMainViewHandlers();

class CApp : public CWinApp {
public:
  CApp();
  ~CApp() override;

  BOOL InitInstance() override;
  BOOL OnIdle(LONG count) override;
  int ExitInstance() override;

  // True when this process may go on: no other instance runs, or this one took the hand-over.
  bool CheckSingleInstance();

  // The single-instance machinery's calls, from its heartbeat thread.
  void quit();
  // Null: brings the window forward (BringWindowToFront); else loads the handed-over text.
  void bringToFront(const wchar_t* url);

  // InitInstance, then the message loop when it succeeded; the process's exit code.
  int RunApplication();
  // -1 when the process must end as refused (second instance, lost main window), else 0.
  int ExitCode() const { return m_exitCode; }
  bool IsEmbedded() const { return m_embedded; }

  static CApp* Instance();

private:
  CStartupMutex m_startupMutex;
  int m_exitCode = 0;
  bool m_embedded = false;
};
