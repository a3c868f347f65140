// Processes and windows of the outside programs the bridge starts. Only processes this program
// started are known (by name and pid) and only they are ended. Their windows are the X11
// top-level windows (_NET_WM_PID) of such a process and of its descendants. Among the web view's
// windows, its browser windows (WM_WINDOW_ROLE "browser") are the web-view windows; its other
// visible windows are shown and hidden together with them. Without a display there is no window.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "platform/base/base.h"

using WebviewWindow = unsigned long;  // an X11 window id; 0 is none

// Collects the unowned top-level windows of a set of processes, in stacking order from the top.
class CWindowIterator {
public:
  explicit CWindowIterator(std::size_t capacity) : m_capacity(capacity) {}
  virtual ~CWindowIterator() = default;
  WebviewWindow First();
  WebviewWindow Next();
  std::size_t Count() const { return m_windows.size(); }

protected:
  virtual void push(WebviewWindow window);
  virtual bool accept(WebviewWindow window) = 0;
  // Walks the display's top-level windows through accept and push.
  void Collect();

private:
  std::vector<WebviewWindow> m_windows;
  std::size_t m_capacity;
  std::size_t m_position = 0;
};

class CMainWindowIterator : public CWindowIterator {
public:
  // The windows of `processId` and of its descendants, visible ones or (hiddenOnly) the others.
  CMainWindowIterator(pid_t processId, std::size_t capacity, bool hiddenOnly);

protected:
  bool accept(WebviewWindow window) override;

private:
  std::set<pid_t> m_processes;
  bool m_hiddenOnly;
};

class CClientUtilities : public LumoSingleton<CClientUtilities> {
public:
  static constexpr char kWebviewName[] = "Vekwebview.exe";
  static constexpr char kRendererName[] = "cacheVek.exe";

  CClientUtilities() = default;
  ~CClientUtilities() override;

  // A process this program started, known under `name` until it is ended.
  void RegisterProcess(const std::string& name, pid_t pid);
  // Ends our own processes of that name; true when there was one.
  bool KillProcessesByName(const std::string& name);
  void KillWebview() { KillProcessesByName(kWebviewName); }
  void KillRenderers() { KillProcessesByName(kRendererName); }
  // Our running processes of that name, in the order they were started.
  std::vector<pid_t> ProcessesNamed(const std::string& name);

  bool CollectWebviewWindows(bool hidden);
  bool ShowWebview(bool show, bool skipCollect);
  bool HasWebviewWindow();
  int CountWebviewWindows();
  WebviewWindow FindMainWindow(const std::string& processName);
  // The window's rectangle in screen pixels; false when it cannot be read.
  bool WindowRect(WebviewWindow window, RECT* rect);

private:
  bool collectLocked(bool hidden);

  std::recursive_mutex m_lock;
  struct Child {
    std::string name;
    pid_t pid;
    bool ended;  // reaped: its pid may belong to another process now
  };
  std::vector<Child> m_children;
  std::vector<WebviewWindow> m_webviewWindows;
  std::vector<WebviewWindow> m_otherWindows;
};
