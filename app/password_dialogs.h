// The adult-content password: the dialogs that ask for the current one and set a new one with
// its hint, and the Advanced page's proxy controls of the Preferences. The Password setting holds
// a salted digest, never the password itself.
#pragma once

#include "platform/base/base.h"
#include "platform/ui/window.h"
#include "platform/text/cstring.h"

// The result of the last password dialog.
extern bool PasswordAccepted;
// The Preferences were opened from the connection box's "Proxy settings" or after the low-disk
// warning (set around that opening by the communication layer).
extern bool PreferencesForProxy;
extern bool PreferencesForLowDisk;

// "pbkdf2-sha256$<rounds>$<salt hex>$<digest hex>" of the text with 16 fresh random salt bytes.
CString MakePasswordDigest(const CString& password);
// Whether the text is the password that `stored` keeps. A stored value without the digest form is
// an earlier clear text: compared as it stands.
bool PasswordMatches(const CString& stored, const CString& password);
bool IsPasswordDigest(const CString& stored);

// Dialog 230: asks for the current password; true when it ended with OK.
bool ShowEnterPasswordDialog();
// Dialog 231: a new password with its repetition and a hint; true when it ended with OK.
bool ShowNewPasswordDialog();
INT_PTR CALLBACK EnterPasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK NewPasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The General page's "Set password": the current password first when one is set.
void OnSetPassword();

// "(<description> 0x<code>)" of a failed request appended to the text.
void AppendRequestErrorText(CString& text, HRESULT code);

// ---- the Advanced page's proxy controls ----
// Fills the page's proxy, cache and privacy controls from the settings (its DoDataExchange part).
void FillAdvancedPage(HWND page);
// The automatic-configuration radio: on, with the stored configuration address.
void OnAutomaticProxy(HWND page);
// The configuration address edit: the setting follows every change.
void OnProxyUrlChange(HWND page);
// A cancelled Preferences opened for the proxy: the proxy settings as they were before.
void RestoreProxySettingsOnCancel();
// The Preferences were saved: what the page set stays.
void KeepProxySettings();
// The Advanced page's template (225), for the Preferences sheet.
void RegisterPasswordDialogResources();
