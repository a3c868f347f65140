// The invitation's "HTML Format" text as python3 reads it: the header's offsets slice the text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dialogs/invite_dialogs.h"
#include "tests/support/test_support.h"

namespace {

// Runs a Python script on the file and returns what it prints, or an empty string if the pipe
// can't be opened. The last byte is cut off before slicing. The final slice skips the 21
// characters of the start marker plus two more, and stops two before the end marker, which leaves
// the bare fragment.
std::string PythonSlices(const std::string& path) {
  const std::string script =
      "import sys, re\n"
      "b = open(sys.argv[1], 'rb').read()\n"
      "h = dict(re.findall(rb'(\\w+):(\\d{8})', b[:95]))\n"
      "s = {k.decode(): int(v) for k, v in h.items()}\n"
      "t = b[:-1]\n"
      "print(t[s['StartHTML']:s['StartHTML'] + 6].decode())\n"
      "print(t[s['StartFragment']:s['StartFragment'] + 21].decode())\n"
      "print(t[s['EndFragment']:s['EndFragment'] + 18].decode())\n"
      "print(s['EndHTML'] == len(t), b[-1] == 0)\n"
      "print(t[s['StartFragment'] + 23:s['EndFragment'] - 2].decode())\n";
  vektest::TempDir dir("vek-invite-");
  vektest::WriteFile(dir / "script.py", script);
  std::string out;
  // The pipe carries standard output alone, so a Python error shows up as missing text in the
  // comparison.
  FILE* pipe = popen(("python3 '" + (dir / "script.py").string() + "' '" + path + "'").c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

TEST(InvitationClipboardE2eTest, PythonFindsThePartsAtTheHeaderOffsets) {
  vektest::TempDir dir("vek-invite-data-");
  struct Case {
    const wchar_t* link;
    const wchar_t* name;
    const char* fragment;
  };
  // The second name needs HTML escaping. The third has 4 characters but 5 bytes in UTF-8, so
  // offsets counted in characters would cut in the wrong place.
  const Case cases[] = {
      {L"http://vek.example/j?g=1", L"party", "<a href=\"http://vek.example/j?g=1\">click here</a> to join party"},
      {L"http://vek.example/j?g=1", L"<b>&", "<a href=\"http://vek.example/j?g=1\">click here</a> to join &lt;b&gt;&amp;"},
      {L"https://vek.example/j", L"caf\u00e9", "<a href=\"https://vek.example/j\">click here</a> to join caf\u00e9"},
  };
  for (const Case& c : cases) {
    const std::string path = (dir / "html.bin").string();
    vektest::WriteFile(path, InvitationHtmlClipboardText(CString(c.link), CString(c.name)));
    EXPECT_EQ(PythonSlices(path),
              std::string("<html>\n<!--StartFragment -->\n<!--EndFragment-->\nTrue True\n") + c.fragment + "\n");
  }
}

}  // namespace
