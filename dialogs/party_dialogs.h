// The party questions the application form asks when the group session needs an answer: create a
// party, alone in the party, someone asks to lead, ask to lead. Each runs modally for one DoModal.
#pragma once

#include "platform/ui/afxwin.h"

// Template 8: the new party's name (at most 25 characters) and whether it is listed.
class CCreateGroupDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 8;
  static constexpr int IDC_NAME = 1278;
  static constexpr int IDC_LISTED = 1268;
  static constexpr int IDC_LABEL = 1277;
  static constexpr int kMaxNameLength = 25;

  CCreateGroupDlg();

  CString m_strName;     // preset by the caller ("a party")
  BYTE m_bListed = 1;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnListedClicked();
  void OnNameChanged();
  DECLARE_MESSAGE_MAP()
};

// Template 12: the leader is alone; ends with 6 (join a random party) or 7 (leave the party).
class CLeaderAloneInGroupDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 12;
  static constexpr int IDC_TEXT = 1289;
  static constexpr int IDC_JOIN_RANDOM = 6;
  static constexpr int IDC_LEAVE = 7;

  CLeaderAloneInGroupDlg();

protected:
  BOOL OnInitDialog() override;
  void OnJoinRandom() { EndDialog(IDC_JOIN_RANDOM); }
  void OnLeave() { EndDialog(IDC_LEAVE); }
  DECLARE_MESSAGE_MAP()
};

// Template 10: another member asks to lead. IDOK accepts; IDCANCEL rejects, with the ignore flag
// set for "Reject and ignore".
class CLeaderRequestDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 10;
  static constexpr int IDC_WHO = 1281;
  static constexpr int IDC_MESSAGE = 1282;
  static constexpr int IDC_LABEL = 1283;
  static constexpr int IDC_RESPONSE = 1284;
  static constexpr int IDC_REJECT_AND_IGNORE = 5;
  static constexpr int kMaxResponseLength = 256;

  CLeaderRequestDlg();

  CString m_strUserName;
  CString m_strMessage;  // in double quotes when given, empty when not
  CString m_strResponse;
  BYTE m_bIgnore = 0;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnReject();
  void OnRejectAndIgnore();
  void OnClose();
  DECLARE_MESSAGE_MAP()

private:
  bool m_closed = false;
};

// Template 11: the message sent to the leader with a request to lead.
class CRequestToBeLeaderDlg : public CDialog {
public:
  static constexpr UINT kTemplateId = 11;
  static constexpr int IDC_MESSAGE = 1285;
  static constexpr int IDC_LABEL = 1286;
  static constexpr int kMaxMessageLength = 256;

  CRequestToBeLeaderDlg();

  CString m_strMessage;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
};
