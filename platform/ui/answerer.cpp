/*
 * Routes message boxes and modal dialogs to a replaceable answerer object, so callers get a result
 * whether or not a window can appear. MessageBoxW and RunModalDialog build or take a request, ask
 * CurrentAnswerer for the object to use, and return its answer. One process-wide state, guarded by
 * a mutex, holds the candidates and the application title. The logging answerer picks the default
 * and writes it to stderr; the scripted one replays answers queued beforehand, records what was
 * asked, and falls back to logging when its queue is empty.
 */
#include "platform/ui/answerer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace plat {
namespace {

struct State {
  std::mutex mutex;
  std::shared_ptr<Answerer> installed;
  std::shared_ptr<Answerer> interactive;
  // Created with the state and never reassigned, so CurrentAnswerer always has something non-null
  // to return.
  std::shared_ptr<Answerer> logging = std::make_shared<LoggingAnswerer>();
  CString title = CString(program_invocation_short_name);
};

State& TheState() {
  static State* state = new State();  // boxes may still be shown from static destructors
  return *state;
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

std::string ResultName(INT_PTR id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    // Dialogs can end with any control id, so 1001 is printed as "1001".
    default: return std::to_string(id);
  }
}

// One question per log line: line breaks in a text are written as escapes.
std::string Quoted(const CString& s) {
  std::string out = "\"";
  for (char c : WideToUtf8(s.view())) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}

// Each pair brings its own leading space, so the result can be appended directly to a sentence and
// is empty when there are no values.
std::string Describe(const DialogValues& values) {
  std::string out;
  for (const auto& [name, text] : values.texts) out += " " + WideToUtf8(name.view()) + "=" + Quoted(text);
  for (const auto& [name, choice] : values.choices) out += " " + WideToUtf8(name.view()) + "=" + std::to_string(choice);
  return out;
}

void Log(const std::string& line) {
  std::string out = "vek: " + line + "\n";
  // The line goes out in a single call, so lines logged by different threads do not get mixed
  // together.
  std::fputs(out.c_str(), stderr);
}

DialogAnswer Defaulted(const DialogRequest& dialog) { return DialogAnswer{dialog.defaultResult, dialog.shown}; }

}  // namespace

void SetApplicationTitle(const CString& title) {
  State& s = TheState();
  std::scoped_lock lock(s.mutex);
  s.title = title;
}

CString ApplicationTitle() {
  State& s = TheState();
  std::scoped_lock lock(s.mutex);
  return s.title;
}

// Buttons are listed in display order, which MessageBoxDefaultButton indexes into. An empty list
// marks an unsupported type, and MessageBoxW relies on that to reject it.
std::vector<int> MessageBoxButtons(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {};
  }
}

int MessageBoxDefaultButton(UINT type) {
  const std::vector<int> buttons = MessageBoxButtons(type);
  if (buttons.empty()) return 0;
  // The default-button bits count in steps of 0x100, so the shift gives a zero-based index.
  // MB_YESNO with MB_DEFBUTTON2 gives 1, hence IDNO; with MB_DEFBUTTON3 it gives 2, past the end,
  // so the first button, IDYES, is used.
  const std::size_t n = (type & MB_DEFMASK) >> 8;
  return n < buttons.size() ? buttons[n] : buttons.front();
}

int LoggingAnswerer::AnswerBox(const MessageBoxRequest& box) {
  const int answer = MessageBoxDefaultButton(box.type);
  std::string buttons;
  for (int b : MessageBoxButtons(box.type)) buttons += (buttons.empty() ? "" : " ") + ResultName(b);
  Log("message box " + Quoted(box.caption) + ": " + Quoted(box.text) + " [" + buttons + "] -> " +
      ResultName(answer) + " (default, nobody to ask)");
  return answer;
}

DialogAnswer LoggingAnswerer::AnswerDialog(const DialogRequest& dialog) {
  Log("dialog " + WideToUtf8(dialog.name.view()) + " (template " + std::to_string(dialog.templateId) +
      ") shown with" + Describe(dialog.shown) + " -> " + ResultName(dialog.defaultResult) +
      " (default, nobody to ask)");
  return Defaulted(dialog);
}

void ScriptedAnswerer::QueueBoxAnswer(int button) {
  std::scoped_lock lock(m_mutex);
  m_boxAnswers.push_back(button);
}

void ScriptedAnswerer::QueueDialogAnswer(INT_PTR result, DialogValues values) {
  std::scoped_lock lock(m_mutex);
  m_dialogAnswers.push_back(DialogAnswer{result, std::move(values)});
}

std::vector<ScriptedAnswerer::BoxRecord> ScriptedAnswerer::Boxes() const {
  std::scoped_lock lock(m_mutex);
  return m_boxes;
}

std::vector<ScriptedAnswerer::DialogRecord> ScriptedAnswerer::Dialogs() const {
  std::scoped_lock lock(m_mutex);
  return m_dialogs;
}

std::size_t ScriptedAnswerer::UnusedAnswers() const {
  std::scoped_lock lock(m_mutex);
  return m_boxAnswers.size() + m_dialogAnswers.size();
}

// Queued answers are used first in, first out, and are not checked against the buttons the box
// offers.
int ScriptedAnswerer::AnswerBox(const MessageBoxRequest& box) {
  std::unique_lock lock(m_mutex);
  if (m_boxAnswers.empty()) {
    // Logging runs without the lock. An answer queued meanwhile by another thread is kept for a
    // later box, since the queue is not looked at again here.
    lock.unlock();
    const int answer = LoggingAnswerer().AnswerBox(box);
    lock.lock();
    // The final flag tells scripted answers (true) from defaults (false).
    m_boxes.push_back(BoxRecord{box, answer, false});
    return answer;
  }
  const int answer = m_boxAnswers.front();
  m_boxAnswers.pop_front();
  m_boxes.push_back(BoxRecord{box, answer, true});
  return answer;
}

DialogAnswer ScriptedAnswerer::AnswerDialog(const DialogRequest& dialog) {
  std::unique_lock lock(m_mutex);
  if (m_dialogAnswers.empty()) {
    lock.unlock();
    DialogAnswer answer = LoggingAnswerer().AnswerDialog(dialog);
    lock.lock();
    m_dialogs.push_back(DialogRecord{dialog, answer, false});
    return answer;
  }
  // Start from the values shown and overlay the queued ones, so a script names only the fields it
  // changes: shown a=1, b=2 with b=5 queued returns a=1, b=5.
  DialogAnswer answer = Defaulted(dialog);
  answer.result = m_dialogAnswers.front().result;
  for (auto& [name, text] : m_dialogAnswers.front().values.texts) answer.values.texts[name] = text;
  for (auto& [name, choice] : m_dialogAnswers.front().values.choices) answer.values.choices[name] = choice;
  m_dialogAnswers.pop_front();
  m_dialogs.push_back(DialogRecord{dialog, answer, true});
  return answer;
}

void SetAnswerer(std::shared_ptr<Answerer> answerer) {
  State& s = TheState();
  std::scoped_lock lock(s.mutex);
  s.installed = std::move(answerer);
}

void SetInteractiveAnswerer(std::shared_ptr<Answerer> answerer) {
  State& s = TheState();
  std::scoped_lock lock(s.mutex);
  s.interactive = std::move(answerer);
}

bool CanShowWindows() {
  const char* test = std::getenv("VEK_TEST");
  // Any value but "0" rules out windows, even an empty one, whereas an empty DISPLAY or
  // WAYLAND_DISPLAY counts as unset.
  if (test && std::string(test) != "0") return false;
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

// An installed answerer wins even where windows could be shown. The caller gets its own shared_ptr
// and the lock is released on return, so the answerer stays alive while a dialog runs, even if it
// is replaced, and may itself call functions that take the lock.
std::shared_ptr<Answerer> CurrentAnswerer() {
  const bool canShow = CanShowWindows();
  State& s = TheState();
  std::scoped_lock lock(s.mutex);
  if (s.installed) return s.installed;
  if (s.interactive && canShow) return s.interactive;
  return s.logging;
}

// Nested scopes must end in reverse order, because each destructor puts back whatever was
// installed when its scope began. Passing null hides the installed answerer for the duration of
// the scope.
ScopedAnswerer::ScopedAnswerer(std::shared_ptr<Answerer> answerer) {
  State& s = TheState();
  std::scoped_lock lock(s.mutex);
  m_previous = std::exchange(s.installed, std::move(answerer));
}

ScopedAnswerer::~ScopedAnswerer() { SetAnswerer(std::move(m_previous)); }

DialogAnswer RunModalDialog(const DialogRequest& dialog) { return CurrentAnswerer()->AnswerDialog(dialog); }

}  // namespace plat

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // Checked before anyone is asked, so answerers reached from here only see types with at least
  // one button.
  if (plat::MessageBoxButtons(type).empty()) {
    SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  plat::MessageBoxRequest box;
  box.owner = owner;
  box.caption = caption ? caption : L"Error";
  box.text = text ? text : L"";
  box.type = type;
  return plat::CurrentAnswerer()->AnswerBox(box);
}

// The temporary title lives until the whole call expression ends, so its pointer stays valid
// throughout MessageBoxW. The third argument is ignored.
int AfxMessageBox(LPCWSTR text, UINT type, UINT) { return MessageBoxW(nullptr, text, plat::ApplicationTitle(), type); }
