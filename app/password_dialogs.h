// The adult-content password: the dialogs that ask for the current one and set a new one with
// its hint. The Password setting holds a salted digest, never the password itself. The
// Preferences (dialogs/preferences) ask for them through their host.
#pragma once

#include "platform/base/base.h"
#include "platform/ui/window.h"
#include "platform/text/cstring.h"

// The result of the last password dialog.
extern bool PasswordAccepted;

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
