/*
 * Interprets the program's start text. The parser notes recorder switches and the last plain
 * parameter, then passes everything on to the base class, whose shell command and file name
 * IsStartArgumentKept reads later; parsing must therefore come first.
 */
#include "app/command_line.h"

#include <cstdio>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"

void CCustomCommandLine::ParseParam(const wchar_t* param, BOOL flag, BOOL last) {
  if (param && !flag) m_strLastParam = param;
  if (param && flag) {
    const CString name = param;
    if (name.CompareNoCase(L"record") == 0) m_recorderMode = 1;
    else if (name.CompareNoCase(L"play") == 0) m_recorderMode = 2;
  }
  CCommandLineInfo::ParseParam(param, flag, last);
}

void CCustomCommandLine::ParseParam(const char* param, BOOL flag, BOOL last) {
  // The converted text is a temporary that lives until the call ends; a null parameter stays null.
  ParseParam(param ? plat::Utf8ToWide(param).c_str() : nullptr, flag, last);
}

CString WithoutQuotes(const CString& text) {
  CString out = text;
  out.Remove(L'"');
  return out;
}

bool IsStartArgumentKept(const CString& rawCommandLine, const CCommandLineInfo& parsed) {
  if (rawCommandLine.IsEmpty()) return false;
  const CString text = WithoutQuotes(rawCommandLine);
  // Prefixes are tried in list order and with case respected. One found later in the text ends the
  // loop, leaving the file test to decide.
  for (const wchar_t* prefix : {L"http:\\", L"https:\\", L"http://", L"https://"}) {
    const int at = text.Find(prefix);
    if (at < 0) continue;
    if (at == 0) return true;
    break;
  }
  if (parsed.m_nShellCommand != CCommandLineInfo::FileOpen || parsed.m_strFileName.IsEmpty()) return false;
  // Only whether something can be read; the bytes are not looked at.
  FILE* file = std::fopen(plat::NativePath(parsed.m_strFileName.GetString()).c_str(), "rb");
  if (!file) return false;
  unsigned char head[8];
  const std::size_t read = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return read > 0;
}

CString HandOverText(const CString& rawCommandLine) {
  CString text = rawCommandLine;
  // The closing quote goes first, so a lone quote becomes an empty text.
  if (!text.IsEmpty() && text[text.GetLength() - 1] == L'"') text.Truncate(text.GetLength() - 1);
  if (text.GetLength() > 1 && text[0] == L'"') text = text.Mid(1);
  return text;
}
