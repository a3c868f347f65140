// The modeless invite dialogs: a picture form (template 16) and a text form (template 9). Each time
// one is shown it puts the invitation link on the clipboard, as plain text and as "HTML Format".
#pragma once

#include <string>

#include "platform/ui/afxwin.h"

// "click here to join <link>".
CString InvitationPlainText(const CString& link);
// The "HTML Format" text (header with byte offsets, the page around the fragment, a closing zero
// byte) for the link and the party name, both HTML-escaped in the fragment. Empty when the link is
// not an http or https address: such a link stays plain text.
std::string InvitationHtmlClipboardText(const CString& link, const CString& name);
// Empties the clipboard, puts the plain text on it and the HTML text beside it (when there is
// one); `hiddenEdit` receives the plain text, selected, as the dialog's copy source. Nothing when
// the clipboard cannot be opened.
void PutInvitationOnClipboard(HWND owner, HWND hiddenEdit, const CString& link, const CString& name);

class CGraphicsInviteDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 16;
  static constexpr int IDC_PICTURE = 1296;
  static constexpr int IDC_COPY_SOURCE = 1288;
  static constexpr int IDC_HELP = 1252;

  CGraphicsInviteDlg();
  ~CGraphicsInviteDlg() override;

  // The dialog takes the bitmap and frees it with itself.
  void SetPicture(HBITMAP picture) { m_picture = picture; }
  HBITMAP GetPicture() const { return m_picture; }
  void SetInvitation(const CString& link, const CString& name) {
    m_link = link;
    m_name = name;
  }

protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnShowWindow(BOOL show, UINT status);
  void OnPaint();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

private:
  HBITMAP m_picture = nullptr;
  CString m_link;
  CString m_name;
};

class CGroupInvitationDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 9;
  static constexpr int IDC_LINE1 = 1279;
  static constexpr int IDC_LINK = 1280;
  static constexpr int IDC_COPY_SOURCE = 1288;
  static constexpr int IDC_MORE_DETAILS = 1251;
  static constexpr int IDC_HELP = 1252;
  static constexpr int IDC_CLOSE_DETAILS = 1253;
  static constexpr int IDC_DETAILS1 = 1293;
  static constexpr int IDC_DETAILS2 = 1294;
  static constexpr int IDC_DETAILS3 = 1295;
  static constexpr int IDC_DETAILS4 = 1296;

  CGroupInvitationDlg();

  void SetInvitation(const CString& link, const CString& name) {
    m_link = link;
    m_name = name;
  }
  const RECT& GetFullRect() const { return m_fullRect; }
  SIZE GetCompactSize() const { return m_compactSize; }

protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnShowWindow(BOOL show, UINT status);
  void OnMoreDetails();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

private:
  CString m_link;
  CString m_name;
  RECT m_fullRect{};
  SIZE m_compactSize{};
};
