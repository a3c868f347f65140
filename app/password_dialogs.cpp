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

bool PasswordAccepted = false;
bool PreferencesForProxy = false;
bool PreferencesForLowDisk = false;

namespace {

constexpr unsigned kPasswordRounds = 100000;
constexpr std::size_t kPasswordSaltBytes = 16;
constexpr std::size_t kPasswordDigestBytes = 32;
constexpr const wchar_t* kPasswordScheme = L"pbkdf2-sha256";
constexpr int kPasswordReadChars = 255;
constexpr UINT kEnterPasswordDialog = 230;
constexpr UINT kNewPasswordDialog = 231;
constexpr UINT kAdvancedPage = 225;

std::string PasswordHex(const std::vector<BYTE>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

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
  const std::wstring text = stored.GetString();
  const std::wstring prefix = std::wstring(kPasswordScheme) + L"$";
  if (text.rfind(prefix, 0) != 0) return false;
  const std::size_t a = prefix.size();
  const std::size_t b = text.find(L'$', a);
  if (b == std::wstring::npos) return false;
  const std::size_t c = text.find(L'$', b + 1);
  if (c == std::wstring::npos) return false;
  const std::wstring roundsText = text.substr(a, b - a);
  if (roundsText.empty() || roundsText.size() > 9 || roundsText.find_first_not_of(L"0123456789") != std::wstring::npos)
    return false;
  rounds = static_cast<unsigned>(std::stoul(roundsText));
  auto s = PasswordUnhex(text.substr(b + 1, c - b - 1));
  auto d = PasswordUnhex(text.substr(c + 1));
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

HWND PasswordOwner() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

// What the page opened for the proxy changed, to put back on a cancel.
struct ProxySnapshot {
  float useProxy = 0;
  float useConfigUrl = 0;
};
std::optional<ProxySnapshot> g_proxySnapshot;

void ProxyEnable(HWND page, int id, bool enable) {
  if (HWND c = ::GetDlgItem(page, id)) ::EnableWindow(c, enable ? TRUE : FALSE);
}
void ProxyCheck(HWND page, int id, bool check) {
  if (HWND c = ::GetDlgItem(page, id)) ::SendMessageW(c, BM_SETCHECK, check ? BST_CHECKED : BST_UNCHECKED, 0);
}
void ProxyShowConfigUrl(HWND page) {
  CVekSettings* settings = CVekSettings::GetInstance();
  if (!settings->IsTextSet(VS_ProxyConfigFileUrl)) settings->SetText(VS_ProxyConfigFileUrl, L"");
  ::SetDlgItemTextW(page, 1308, settings->GetText(VS_ProxyConfigFileUrl));
}
void ProxyClearChoice(HWND page) {
  for (int id : {1249, 1306, 1307}) ProxyCheck(page, id, false);
  for (int id : {1129, 1130, 1308}) ProxyEnable(page, id, false);
}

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

    plat::DialogTemplate advanced;
    advanced.caption = L"";
    advanced.style = WS_CHILD;
    advanced.cx = 260;
    advanced.cy = 200;
    const DWORD label = WS_CHILD | WS_VISIBLE;
    const DWORD radio = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;
    advanced.items = {
        Item{WC_STATIC, L"Current &location:", 1119, label, 7, 7, 80, 10},
        Item{WC_STATIC, L"", 1120, label, 90, 7, 160, 10},
        Item{WC_STATIC, L"Amount of di&sk space to use:", 1122, label, 7, 22, 100, 10},
        Item{WC_EDIT, L"", 1136, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 110, 20, 40, 14},
        Item{WC_STATIC, L"MB", 1226, label, 154, 22, 20, 10},
        Item{WC_BUTTON, L"Clear &cache", 1125, button, 190, 20, 60, 14},
        Item{WC_BUTTON, L"Set proxy", 1227, label | BS_GROUPBOX, 7, 40, 246, 90},
        Item{WC_BUTTON, L"Do not use proxy", 1249, radio, 14, 52, 150, 10},
        Item{WC_BUTTON, L"Manual proxy configuration:", 1306, radio, 14, 66, 150, 10},
        Item{WC_STATIC, L"Address", 1128, label, 24, 80, 40, 10},
        Item{WC_IPADDRESS, L"", 1129, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 64, 78, 90, 14},
        Item{WC_STATIC, L"Port", 1131, label, 160, 80, 20, 10},
        Item{WC_EDIT, L"", 1130, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 184, 78, 40, 14},
        Item{WC_BUTTON, L"Automatic proxy configuration URL:", 1307, radio, 14, 96, 200, 10},
        Item{WC_EDIT, L"", 1308, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 24, 110, 220, 14},
        Item{WC_BUTTON, L"Privacy", 1228, label | BS_GROUPBOX, 7, 136, 246, 40},
        Item{WC_STATIC, L"", 1133, label, 14, 152, 150, 10},
        Item{WC_BUTTON, L"", 1132, button, 170, 150, 70, 14},
    };
    plat::RegisterDialogResource(kAdvancedPage, advanced);
  });
}

}  // namespace

CString MakePasswordDigest(const CString& password) {
  std::vector<BYTE> salt(kPasswordSaltBytes);
  CryptoPP::AutoSeededRandomPool rng;
  rng.GenerateBlock(salt.data(), salt.size());
  const std::vector<BYTE> digest = PasswordDerive(password, salt, kPasswordRounds);
  const std::string text = std::string("pbkdf2-sha256$") + std::to_string(kPasswordRounds) + "$" + PasswordHex(salt) +
                           "$" + PasswordHex(digest);
  return CString(plat::Utf8ToWide(text));
}

bool IsPasswordDigest(const CString& stored) {
  unsigned rounds = 0;
  std::vector<BYTE> salt, digest;
  return PasswordParse(stored, rounds, salt, digest);
}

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
  if (password.GetLength() <= 7) refusal = 29;
  else if (password != repeated) refusal = 28;
  else if (hint.IsEmpty()) refusal = 31;
  else if (hint == password) refusal = 30;
  if (refusal != 0) {
    PasswordError(dialog, refusal);
    PasswordAccepted = false;
    ::SetDlgItemTextW(dialog, 1169, L"");
    ::SetDlgItemTextW(dialog, 1170, L"");
    return TRUE;
  }
  PasswordAccepted = true;
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetText(VS_Password, MakePasswordDigest(password));
  settings->SetText(VS_PasswordHint, hint);
  (void)settings->SaveAllSettings(false);
  ::EndDialog(dialog, IDOK);
  return TRUE;
}

bool ShowEnterPasswordDialog() {
  RegisterPasswordTemplates();
  return ::DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kEnterPasswordDialog), PasswordOwner(), &EnterPasswordProc, 0) ==
         IDOK;
}

bool ShowNewPasswordDialog() {
  RegisterPasswordTemplates();
  return ::DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kNewPasswordDialog), PasswordOwner(), &NewPasswordProc, 0) ==
         IDOK;
}

void OnSetPassword() {
  PasswordAccepted = false;
  if (!CVekSettings::GetInstance()->GetText(VS_Password).IsEmpty()) {
    (void)ShowEnterPasswordDialog();
    if (!PasswordAccepted) return;
  } else {
    PasswordAccepted = true;
  }
  (void)ShowNewPasswordDialog();
}

void FillAdvancedPage(HWND page) {
  CVekSettings* settings = CVekSettings::GetInstance();
  const int useProxy = static_cast<int>(settings->GetValue(VS_UseProxy));
  const int mode = useProxy == 0 ? 0 : (static_cast<int>(settings->GetValue(VS_UseProxyConfigFileUrl)) != 0 ? 2 : 1);
  ProxyClearChoice(page);
  if (mode == 1) {
    ProxyCheck(page, 1306, true);
    ProxyEnable(page, 1129, true);
    ProxyEnable(page, 1130, true);
    const auto part = [&](int index) { return static_cast<BYTE>(static_cast<int>(settings->GetValue(index))); };
    ::SendMessageW(::GetDlgItem(page, 1129), IPM_SETADDRESS, 0,
                   MAKEIPADDRESS(part(VS_ProxyAddress1), part(VS_ProxyAddress1 + 1), part(VS_ProxyAddress1 + 2),
                                 part(VS_ProxyAddress1 + 3)));
    ::SetDlgItemTextW(page, 1130, std::to_wstring(static_cast<int>(settings->GetValue(VS_ProxyPort))).c_str());
  } else if (mode == 2) {
    ProxyCheck(page, 1307, true);
    ProxyEnable(page, 1308, true);
    ProxyShowConfigUrl(page);
  } else if (PreferencesForProxy) {
    // Opened to set a proxy: the manual choice is offered, address and port still empty.
    if (!g_proxySnapshot)
      g_proxySnapshot = ProxySnapshot{settings->GetValue(VS_UseProxy), settings->GetValue(VS_UseProxyConfigFileUrl)};
    settings->SetValue(VS_UseProxy, 1.0f);
    ProxyCheck(page, 1306, true);
    ProxyEnable(page, 1129, true);
    ProxyEnable(page, 1130, true);
  } else {
    ProxyCheck(page, 1249, true);
  }
  ::SetDlgItemTextW(page, 1120, settings->GetText(VS_CachePath));
  ::SetDlgItemTextW(page, 1136, std::to_wstring(static_cast<int>(settings->GetValue(VS_CacheSizeLimit))).c_str());
  if (PreferencesForLowDisk) {
    for (int id : {1249, 1306, 1307, 1129, 1130, 1308, 1125, 1132}) ProxyEnable(page, id, false);
  }
  if (PreferencesForProxy) {
    for (int id : {1249, 1306, 1307, 1129, 1130}) ProxyEnable(page, id, true);
    for (int id : {1125, 1132, 1136}) ProxyEnable(page, id, false);
  }
}

void OnAutomaticProxy(HWND page) {
  ProxyClearChoice(page);
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_UseProxy, 1.0f);
  settings->SetValue(VS_UseProxyConfigFileUrl, 1.0f);
  ProxyCheck(page, 1307, true);
  ProxyEnable(page, 1308, true);
  ProxyShowConfigUrl(page);
}

void OnProxyUrlChange(HWND page) {
  wchar_t buffer[2048] = {};
  ::GetDlgItemTextW(page, 1308, buffer, 2048);
  CVekSettings::GetInstance()->SetText(VS_ProxyConfigFileUrl, buffer);
}

void RestoreProxySettingsOnCancel() {
  if (!g_proxySnapshot) return;
  CVekSettings* settings = CVekSettings::GetInstance();
  settings->SetValue(VS_UseProxy, g_proxySnapshot->useProxy);
  settings->SetValue(VS_UseProxyConfigFileUrl, g_proxySnapshot->useConfigUrl);
  g_proxySnapshot.reset();
}

void RegisterPasswordDialogResources() { RegisterPasswordTemplates(); }

void KeepProxySettings() { g_proxySnapshot.reset(); }

void AppendRequestErrorText(CString& text, HRESULT code) {
  int index = 81;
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
