// The program's command line: the parser that also keeps the last plain parameter, the start
// argument (a URL, or a file that holds something) and the text handed to a running instance.
#pragma once

#include "platform/ui/afxwin.h"

class CCustomCommandLine : public CCommandLineInfo {
public:
  void ParseParam(const wchar_t* param, BOOL flag, BOOL last) override;
  void ParseParam(const char* param, BOOL flag, BOOL last) override;

  // The last parameter that is not a switch.
  CString m_strLastParam;
  // What the switch -record (1) or -play (2) asks the recorder to do once the universe has
  // arrived; 0 without one. The last of them counts.
  int m_recorderMode = 0;
};

// Whether the raw command line is kept as the start argument: a text (quotes removed) that starts
// with "http:\", "https:\", "http://" or "https://" (the first of them found anywhere decides),
// else a command line the parser took as a file to open whose file holds at least one byte.
bool IsStartArgumentKept(const CString& rawCommandLine, const CCommandLineInfo& parsed);
// The raw command line without any double quote.
CString WithoutQuotes(const CString& text);
// The text a second start hands over: a closing quote dropped, then an opening one when more
// than one character is left.
CString HandOverText(const CString& rawCommandLine);
