// Message boxes and modal dialogs, and the answerer that decides them.
//
// Every box and modal dialog of the process asks one answerer. Tests install a ScriptedAnswerer
// (queued answers, every question recorded). With no answerer installed, a process that may show
// windows (a display, and not a test process: VEK_TEST unset) asks the interactive answerer that
// the on-screen layer registers; any other process logs the question to stderr and takes the
// default button at once, so nothing can ever wait for a user who is not there.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// ---- message box types: buttons, icon, default button, modality ----
inline constexpr UINT MB_OK = 0x00000000u;
inline constexpr UINT MB_OKCANCEL = 0x00000001u;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002u;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003u;
inline constexpr UINT MB_YESNO = 0x00000004u;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005u;
inline constexpr UINT MB_TYPEMASK = 0x0000000Fu;
inline constexpr UINT MB_ICONHAND = 0x00000010u;
inline constexpr UINT MB_ICONQUESTION = 0x00000020u;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030u;
inline constexpr UINT MB_ICONASTERISK = 0x00000040u;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0u;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000u;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100u;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200u;
inline constexpr UINT MB_DEFBUTTON4 = 0x00000300u;
inline constexpr UINT MB_DEFMASK = 0x00000F00u;
inline constexpr UINT MB_APPLMODAL = 0x00000000u;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000u;
inline constexpr UINT MB_TASKMODAL = 0x00002000u;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000u;
inline constexpr UINT MB_TOPMOST = 0x00040000u;

// ---- the buttons, as box and dialog results ----
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr DWORD ERROR_INVALID_MSGBOX_STYLE = 1438;

// Asks the process's answerer and returns the button chosen. A null caption reads "Error". An
// unknown button set shows nothing and returns 0 (last error ERROR_INVALID_MSGBOX_STYLE).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
inline int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}
// A box without owner whose caption is the application's title.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);

namespace plat {

// The caption of AfxMessageBox; the program's file name until the application sets it.
void SetApplicationTitle(const CString& title);
CString ApplicationTitle();

// The buttons of a box type, left to right (empty for an unknown set), and the one that Enter
// presses: the MB_DEFBUTTONn-th, or the first when the set has fewer buttons.
std::vector<int> MessageBoxButtons(UINT type);
int MessageBoxDefaultButton(UINT type);

struct MessageBoxRequest {
  HWND owner = nullptr;
  CString caption;
  CString text;
  UINT type = MB_OK;
};

// The values a dialog crosses its boundary with: named texts (edit boxes, labels) and named
// choices (check boxes, radio groups, list selections).
struct DialogValues {
  std::map<CString, CString> texts;
  std::map<CString, int> choices;
  friend bool operator==(const DialogValues&, const DialogValues&) = default;
};

struct DialogRequest {
  CString name;          // the dialog's class, e.g. the one that creates a party
  UINT templateId = 0;   // its resource template
  DialogValues shown;    // what the caller set before showing it
  INT_PTR defaultResult = IDOK;  // the default push button
};

struct DialogAnswer {
  INT_PTR result = IDOK;
  DialogValues values;  // what the caller reads back after the dialog ends
};

class Answerer {
public:
  virtual ~Answerer() = default;
  virtual int AnswerBox(const MessageBoxRequest& box) = 0;
  virtual DialogAnswer AnswerDialog(const DialogRequest& dialog) = 0;
};

// Logs each question to stderr and takes the default: the box's default button, the dialog's
// default result with the values it was shown with.
class LoggingAnswerer : public Answerer {
public:
  int AnswerBox(const MessageBoxRequest& box) override;
  DialogAnswer AnswerDialog(const DialogRequest& dialog) override;
};

// Answers from queues set up in advance and records every question. Boxes and dialogs have a queue
// each; a question the script does not cover is logged and defaulted, never waited on.
class ScriptedAnswerer : public Answerer {
public:
  struct BoxRecord {
    MessageBoxRequest box;
    int answer = 0;
    bool scripted = false;
  };
  struct DialogRecord {
    DialogRequest dialog;
    DialogAnswer answer;
    bool scripted = false;
  };

  void QueueBoxAnswer(int button);
  // Values named here replace the shown ones; the others come back as they were shown.
  void QueueDialogAnswer(INT_PTR result, DialogValues values = {});

  std::vector<BoxRecord> Boxes() const;
  std::vector<DialogRecord> Dialogs() const;
  std::size_t UnusedAnswers() const;

  int AnswerBox(const MessageBoxRequest& box) override;
  DialogAnswer AnswerDialog(const DialogRequest& dialog) override;

private:
  mutable std::mutex m_mutex;
  std::deque<int> m_boxAnswers;
  std::deque<DialogAnswer> m_dialogAnswers;
  std::vector<BoxRecord> m_boxes;
  std::vector<DialogRecord> m_dialogs;
};

// The answerer installed for the whole process; null goes back to the default choice above.
void SetAnswerer(std::shared_ptr<Answerer> answerer);
// Registered by the on-screen layer; used only when no answerer is installed and the process may
// show windows.
void SetInteractiveAnswerer(std::shared_ptr<Answerer> answerer);
// A display is there (DISPLAY or WAYLAND_DISPLAY) and this is not a test process.
bool CanShowWindows();
// The answerer that the next question goes to.
std::shared_ptr<Answerer> CurrentAnswerer();

// Installs an answerer for a scope and puts the previous one back.
class ScopedAnswerer {
public:
  explicit ScopedAnswerer(std::shared_ptr<Answerer> answerer);
  ~ScopedAnswerer();
  ScopedAnswerer(const ScopedAnswerer&) = delete;
  ScopedAnswerer& operator=(const ScopedAnswerer&) = delete;

private:
  std::shared_ptr<Answerer> m_previous;
};

// Runs a modal dialog: the answerer gives its ending button and the values to read back.
DialogAnswer RunModalDialog(const DialogRequest& dialog);

}  // namespace plat
