// An answerer for dialog tests that sees the live dialog: each step looks at the dialog's window
// (controls, enabling, button texts) and gives the answer for that round, which goes through the
// scripted answerer (so a refused answer is asked again). Boxes come from the scripted queue.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/afxwin.h"
#include "platform/ui/answerer.h"

namespace vektest {

class DialogDriver : public plat::ScriptedAnswerer {
public:
  using Step = std::function<plat::DialogAnswer(HWND dialog, const plat::DialogRequest& request)>;

  void Then(Step step) { m_steps.push_back(std::move(step)); }
  // A step that only presses a button, with values written first.
  void Press(INT_PTR button, plat::DialogValues values = {}) {
    Then([button, values](HWND, const plat::DialogRequest&) { return plat::DialogAnswer{button, values}; });
  }
  plat::DialogAnswer AnswerDialog(const plat::DialogRequest& request) override {
    requests.push_back(request);
    if (m_steps.empty()) return ScriptedAnswerer::AnswerDialog(request);
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    const plat::DialogAnswer answer = step(FindDialog(request.name), request);
    QueueDialogAnswer(answer.result, answer.values);
    (void)ScriptedAnswerer::AnswerDialog(request);
    // Only what the step named is written back: the shown values are older than its own changes.
    return answer;
  }

  std::size_t StepsLeft() const { return m_steps.size(); }

  std::vector<plat::DialogRequest> requests;

private:
  static HWND FindDialog(const CString& caption) {
    struct Search {
      std::wstring caption;
      HWND found = nullptr;
    } search{caption.GetString()};
    EnumWindows(
        [](HWND h, LPARAM l) {
          auto* s = reinterpret_cast<Search*>(l);
          wchar_t name[64]{};
          GetClassNameW(h, name, 64);
          std::wstring text(256, L'\0');
          text.resize(static_cast<std::size_t>(GetWindowTextW(h, text.data(), 256)));
          if (std::wstring(name) == L"#32770" && text == s->caption) s->found = h;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  std::deque<Step> m_steps;
};

inline std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[512]{};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

// A control's rectangle in its dialog's client coordinates.
inline RECT ItemRect(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dialog, &a);
  ScreenToClient(dialog, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

inline bool ItemEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

inline int ComboSelection(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0)); }

inline std::wstring ComboEntry(HWND dialog, int id, int index) {
  wchar_t text[256]{};
  if (SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)) < 0)
    return L"<none>";
  return text;
}

}  // namespace vektest
