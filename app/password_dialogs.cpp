/*
 * Guards a settings password behind two modal dialogs, and turns request failure codes into
 * readable text. OnSetPassword drives the password part: when a password is stored, the enter
 * dialog must accept it before the new-password dialog opens. The dialog procedures read the
 * fields, check them and write the result to the settings singleton, reporting back through the
 * shared PasswordAccepted flag. What gets stored is a salted PBKDF2 digest as text; a stored text
 * that does not parse as one is compared as clear text and replaced by a digest after the first
 * match. AppendRequestErrorText stands apart and shares none of this state.
 */
#include "app/password_dialogs.h"

#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/main_view_utils.h"
#include "core/settings.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/answerer.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

// Set by both dialog procedures on OK or refusal. Cancel leaves it untouched, so a caller that
// relies on it must clear it before opening a dialog.
bool PasswordAccepted = false;

namespace {

// Applies to new digests only: each stored digest carries its own count, so changing this leaves
// existing ones verifiable.
constexpr unsigned kPasswordRounds = 100000;
constexpr std::size_t kPasswordSaltBytes = 16;
// The output size of SHA-256. PasswordParse refuses a stored digest of any other length.
constexpr std::size_t kPasswordDigestBytes = 32;
constexpr const wchar_t* kPasswordScheme = L"pbkdf2-sha256";
constexpr int kPasswordReadChars = 255;
constexpr UINT kEnterPasswordDialog = 230;
constexpr UINT kNewPasswordDialog = 231;

// Writes two lowercase digits per byte, high half first: 0x4F becomes "4f". PasswordUnhex accepts
// lowercase only, so the two must stay in step.
std::string PasswordHex(const std::vector<BYTE>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Reverses PasswordHex: "4f" gives 4 * 16 + 15 = 79. An odd length or any other character yields
// nullopt, while empty text yields an empty vector, which PasswordParse has to refuse itself.
std::optional<std::vector<BYTE>> PasswordUnhex(const std::wstring& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<BYTE> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int value = 0;
    for (std::size_t k = i; k < i + 2; ++k) {
      const wchar_t c = text[k];
      int d = -1;
      if (c >= L'0' && c <= L'9') d = c - L'0';
      else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
      if (d < 0) return std::nullopt;
      value = value * 16 + d;
    }
    out.push_back(static_cast<BYTE>(value));
  }
  return out;
}

// The password is hashed as UTF-8 bytes, so a change of encoding here would stop stored digests of
// non-ASCII passwords from matching.
std::vector<BYTE> PasswordDerive(const CString& password, const std::vector<BYTE>& salt, unsigned rounds) {
  const std::string utf8 = plat::WideToUtf8(password.GetString());
  std::vector<BYTE> digest(kPasswordDigestBytes);
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
  kdf.DeriveKey(digest.data(), digest.size(), 0, reinterpret_cast<const BYTE*>(utf8.data()), utf8.size(),
                salt.data(), salt.size(), rounds);
  return digest;
}

// The parts of a stored digest; false for any other text.
bool PasswordParse(const CString& stored, unsigned& rounds, std::vector<BYTE>& salt, std::vector<BYTE>& digest) {
  // The expected layout is scheme$rounds$salt$digest, with salt and digest in hex. A further "$"
  // would land in the digest part and fail in PasswordUnhex.
  const std::wstring text = stored.GetString();
  const std::wstring prefix = std::wstring(kPasswordScheme) + L"$";
  if (text.rfind(prefix, 0) != 0) return false;
  const std::size_t a = prefix.size();
  const std::size_t b = text.find(L'$', a);
  if (b == std::wstring::npos) return false;
  const std::size_t c = text.find(L'$', b + 1);
  if (c == std::wstring::npos) return false;
  const std::wstring roundsText = text.substr(a, b - a);
  // Digits only means stoul cannot throw for bad input, and at most nine of them keeps the value
  // at 999999999 or less, which fits a 32-bit unsigned.
  if (roundsText.empty() || roundsText.size() > 9 || roundsText.find_first_not_of(L"0123456789") != std::wstring::npos)
    return false;
  rounds = static_cast<unsigned>(std::stoul(roundsText));
  auto s = PasswordUnhex(text.substr(b + 1, c - b - 1));
  auto d = PasswordUnhex(text.substr(c + 1));
  // The exact digest length matters to PasswordMatches, which compares that many bytes of a
  // freshly derived buffer. The salt and digest outputs are written only after this check passes.
  if (rounds == 0 || !s || !d || s->empty() || d->size() != kPasswordDigestBytes) return false;
  salt = std::move(*s);
  digest = std::move(*d);
  return true;
}

CString PasswordItemText(HWND dialog, int id) {
  wchar_t buffer[kPasswordReadChars + 1] = {};
  ::GetDlgItemTextW(dialog, id, buffer, kPasswordReadChars + 1);
  return CString(buffer);
}

void PasswordError(HWND dialog, int textIndex) {
  CString text, caption;
  (void)LoadStringByIndex(textIndex, text);
  (void)LoadStringByIndex(26, caption);
  ::MessageBoxW(dialog, text, caption, MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST);
}

void PasswordLimit(HWND dialog, int id, int chars) {
  ::SendMessageW(::GetDlgItem(dialog, id), EM_LIMITTEXT, static_cast<WPARAM>(chars), 0);
}

// Without a main window the owner is null and the dialog opens unowned.
HWND PasswordOwner() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

// Both Show functions call this before opening their dialog, since the templates are registered in
// code; call_once makes repeated calls harmless. The item numbers must match those used in the
// dialog procedures.
void RegisterPasswordTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    using Item = plat::DialogItemTemplate;
    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    const DWORD password = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL;
    plat::DialogTemplate enter;
    enter.caption = L"Please enter password";
    enter.cx = 200;
    enter.cy = 110;
    enter.items = {
        Item{WC_STATIC, L"Please enter the current password.", 1167, WS_CHILD | WS_VISIBLE, 7, 7, 186, 10},
        Item{WC_BUTTON, L"Hint", 1163, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 7, 20, 186, 30},
        Item{WC_STATIC, L"", 1168, WS_CHILD | WS_VISIBLE, 12, 31, 176, 14},
        Item{WC_STATIC, L"&Password", 1164, WS_CHILD | WS_VISIBLE, 7, 58, 50, 10},
        Item{WC_EDIT, L"", 1166, password, 60, 56, 133, 14},
        Item{WC_BUTTON, L"OK", IDOK, button | BS_DEFPUSHBUTTON, 86, 88, 50, 14},
        Item{WC_BUTTON, L"Cancel", IDCANCEL, button, 143, 88, 50, 14},
    };
    plat::RegisterDialogResource(kEnterPasswordDialog, enter);

    plat::DialogTemplate fresh;
    fresh.caption = L"Please enter password";
    fresh.cx = 220;
    fresh.cy = 130;
    fresh.items = {
        Item{WC_STATIC, L"Please enter a new password and a new hint to help you remember the password", 1172,
             WS_CHILD | WS_VISIBLE, 7, 7, 206, 18},
        Item{WC_STATIC, L"&Password", 1173, WS_CHILD | WS_VISIBLE, 7, 32, 70, 10},
        Item{WC_EDIT, L"", 1169, password, 80, 30, 133, 14},
        Item{WC_STATIC, L"&Re-type password", 1174, WS_CHILD | WS_VISIBLE, 7, 52, 70, 10},
        Item{WC_EDIT, L"", 1170, password, 80, 50, 133, 14},
        Item{WC_STATIC, L"&Hint", 1175, WS_CHILD | WS_VISIBLE, 7, 72, 70, 10},
        Item{WC_EDIT, L"", 1171, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 80, 70, 133, 14},
        Item{WC_BUTTON, L"OK", IDOK, button | BS_DEFPUSHBUTTON, 106, 108, 50, 14},
        Item{WC_BUTTON, L"Cancel", IDCANCEL, button, 163, 108, 50, 14},
    };
    plat::RegisterDialogResource(kNewPasswordDialog, fresh);
  });
}

}  // namespace

// A new random salt on each call gives the same password a different text every time, so digests
// are compared through PasswordMatches, not as strings.
CString MakePasswordDigest(const CString& password) {
  std::vector<BYTE> salt(kPasswordSaltBytes);
  CryptoPP::AutoSeededRandomPool rng;
  rng.GenerateBlock(salt.data(), salt.size());
  const std::vector<BYTE> digest = PasswordDerive(password, salt, kPasswordRounds);
  // This literal has to equal kPasswordScheme plus "$", or PasswordParse would not recognise the
  // result.
  const std::string text = std::string("pbkdf2-sha256$") + std::to_string(kPasswordRounds) + "$" + PasswordHex(salt) +
                           "$" + PasswordHex(digest);
  return CString(plat::Utf8ToWide(text));
}

bool IsPasswordDigest(const CString& stored) {
  unsigned rounds = 0;
  std::vector<BYTE> salt, digest;
  return PasswordParse(stored, rounds, salt, digest);
}

// Derives again with the salt and round count taken from the stored text, then compares in time
// that does not depend on where the bytes differ.
bool PasswordMatches(const CString& stored, const CString& password) {
  unsigned rounds = 0;
  std::vector<BYTE> salt, digest;
  if (!PasswordParse(stored, rounds, salt, digest)) return stored == password;
  const std::vector<BYTE> candidate = PasswordDerive(password, salt, rounds);
  return CryptoPP::VerifyBufsEqual(candidate.data(), digest.data(), digest.size());
}

INT_PTR CALLBACK EnterPasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    ::SetDlgItemTextW(dialog, 1168, CVekSettings::GetInstance()->GetText(VS_PasswordHint));
    // The same limit of 20 as in the new-password dialog, so whatever can be typed there can be
    // typed here.
    PasswordLimit(dialog, 1166, 20);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == IDCANCEL) {
    ::EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (id != IDOK) return FALSE;
  CVekSettings* settings = CVekSettings::GetInstance();
  const CString stored = settings->GetText(VS_Password);
  const CString entered = PasswordItemText(dialog, 1166);
  // A mismatch shows the error, empties the field and keeps the dialog open for another try.
  if (!PasswordMatches(stored, entered)) {
    PasswordError(dialog, 27);
    PasswordAccepted = false;
    ::SetDlgItemTextW(dialog, 1166, L"");
    return TRUE;
  }
  // An earlier clear text is replaced by its digest once it has been entered.
  if (!IsPasswordDigest(stored)) {
    settings->SetText(VS_Password, MakePasswordDigest(entered));
    (void)settings->SaveSetting(VS_Password);
  }
  PasswordAccepted = true;
  ::EndDialog(dialog, IDOK);
  return TRUE;
}

INT_PTR CALLBACK NewPasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    PasswordLimit(dialog, 1171, 90);
    PasswordLimit(dialog, 1169, 20);
    PasswordLimit(dialog, 1170, 20);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == IDCANCEL) {
    ::EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (id != IDOK) return FALSE;
  const CString password = PasswordItemText(dialog, 1169);
  const CString repeated = PasswordItemText(dialog, 1170);
  const CString hint = PasswordItemText(dialog, 1171);
  int refusal = 0;
  // The first failing rule picks the message, so a short password is reported before a mismatch.
  // Seven characters are refused with text 29, eight pass on to the next test.
  if (password.GetLength() <= 7) refusal = 29;
  else if (password != repeated) refusal = 28;
  else if (hint.IsEmpty()) refusal = 31;
  else if (hint == password) refusal = 30;
  if (refusal != 0) {
    PasswordError(dialog, refusal);
    // Only the two password fields are emptied after a refusal; the hint stays as typed.
    PasswordAccepted = false;
    ::SetDlgItemTextW(dialog, 1169, L"");
    ::SetDlgItemTextW(dialog, 1170, L"");
    return TRUE;
  }
  PasswordAccepted = true;
  CVekSettings* settings = CVekSettings::GetInstance();
  // Password and hint are both set before the single save, so they are written together.
  settings->SetText(VS_Password, MakePasswordDigest(password));
  settings->SetText(VS_PasswordHint, hint);
  (void)settings->SaveAllSettings(false);
  ::EndDialog(dialog, IDOK);
  return TRUE;
}

bool ShowEnterPasswordDialog() {
  RegisterPasswordTemplates();
  // Any result other than IDOK, including the 0 or -1 of a dialog that failed to open, reads as
  // not confirmed.
  return ::DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kEnterPasswordDialog), PasswordOwner(), &EnterPasswordProc, 0) ==
         IDOK;
}

bool ShowNewPasswordDialog() {
  RegisterPasswordTemplates();
  return ::DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kNewPasswordDialog), PasswordOwner(), &NewPasswordProc, 0) ==
         IDOK;
}

void OnSetPassword() {
  // Needed because Cancel does not write the flag: a true left from an earlier run would otherwise
  // pass the check after the enter dialog.
  PasswordAccepted = false;
  if (!CVekSettings::GetInstance()->GetText(VS_Password).IsEmpty()) {
    (void)ShowEnterPasswordDialog();
    if (!PasswordAccepted) return;
  } else {
    // With no password stored there is nothing to ask for, so the new-password dialog opens
    // directly.
    PasswordAccepted = true;
  }
  (void)ShowNewPasswordDialog();
}

// Appends to the caller's text rather than replacing it. For 0x800C0005 it loads text 84 and adds
// "(", that text and " 0x800c0005)"; codes without a case use text 81.
void AppendRequestErrorText(CString& text, HRESULT code) {
  int index = 81;
  // HRESULT is signed and these codes have the top bit set, so the cast is what lets them match
  // the unsigned case labels.
  switch (static_cast<std::uint32_t>(code)) {
    case 0x80004004u:  // aborted
    case 0x800C0004u:  // cannot connect
    case 0x800C0005u:  // resource not found
    case 0x800C0008u:  // download failure
      index = 84;
      break;
    case 0x800C000Eu: index = 93; break;  // security problem
    case 0x800C0014u: index = 88; break;  // redirect failed
    default: break;
  }
  CString description;
  (void)LoadStringByIndex(index, description);
  text += L"(";
  text += description;
  text += plat::Format(L" 0x%08x)", static_cast<unsigned>(code)).c_str();
}
