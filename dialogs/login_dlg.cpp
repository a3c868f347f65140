#include "dialogs/login_dlg.h"

#include "platform/ui/answerer.h"

namespace {

void ReadText(const plat::DialogValues& values, const wchar_t* name, CString& member) {
  if (const auto it = values.texts.find(name); it != values.texts.end()) member = it->second;
}

template <class T>
void ReadChoice(const plat::DialogValues& values, const wchar_t* name, T& member) {
  if (const auto it = values.choices.find(name); it != values.choices.end()) member = static_cast<T>(it->second);
}

}  // namespace

INT_PTR CLoginDlg::DoModal() {
  plat::DialogRequest request;
  request.name = L"CLoginDlg";
  request.templateId = kTemplateId;
  request.shown.texts = {{L"status", m_strStatus}, {L"email", m_strEmail}};
  request.shown.choices = {{L"remind", m_bRemind}, {L"register", m_bRegister}};
  const plat::DialogAnswer answer = plat::RunModalDialog(request);
  if (answer.result == IDOK) {
    ReadText(answer.values, L"email", m_strEmail);
    ReadText(answer.values, L"password", m_strPassword);
    ReadChoice(answer.values, L"remind", m_bRemind);
    ReadChoice(answer.values, L"register", m_bRegister);
  }
  return answer.result;
}

INT_PTR CRegistrationDlg::DoModal() {
  plat::DialogRequest request;
  request.name = L"CRegistrationDlg";
  request.templateId = kTemplateId;
  request.shown.texts = {{L"status", m_strStatus},       {L"email", m_strEmail},
                         {L"nickname", m_strNickname},   {L"firstName", m_strFirstName},
                         {L"lastName", m_strLastName}};
  request.shown.choices = {{L"day", m_nDay},         {L"month", m_nMonth},           {L"year", m_nYear},
                           {L"country", m_nCountry}, {L"gender", m_nGender},         {L"newsletter", m_nNewsletter},
                           {L"under14", m_bUnder14}, {L"existingUser", m_bExistingUser}};
  const plat::DialogAnswer answer = plat::RunModalDialog(request);
  if (answer.result == IDOK) {
    ReadText(answer.values, L"email", m_strEmail);
    ReadText(answer.values, L"nickname", m_strNickname);
    ReadText(answer.values, L"password", m_strPassword);
    ReadText(answer.values, L"firstName", m_strFirstName);
    ReadText(answer.values, L"lastName", m_strLastName);
    ReadChoice(answer.values, L"day", m_nDay);
    ReadChoice(answer.values, L"month", m_nMonth);
    ReadChoice(answer.values, L"year", m_nYear);
    ReadChoice(answer.values, L"country", m_nCountry);
    ReadChoice(answer.values, L"gender", m_nGender);
    ReadChoice(answer.values, L"newsletter", m_nNewsletter);
    ReadChoice(answer.values, L"under14", m_bUnder14);
    ReadChoice(answer.values, L"existingUser", m_bExistingUser);
  }
  return answer.result;
}
