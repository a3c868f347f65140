// vek-sample-account <account.txt>: stores the account of a data folder (lines "email=" and
// "password=") as the browser's remembered login in the settings of $VEK_HOME, the password
// protected exactly as the browser stores it. Other settings of that home stay as they are.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/settings.h"
#include "platform/text/convert.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <account.txt>\n", argv[0]);
    return 2;
  }
  const char* home = std::getenv("VEK_HOME");
  if (!home || !*home) {
    // Without it the user's own home would be written.
    std::fprintf(stderr, "%s: VEK_HOME must name the browser home to write\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 2;
  }
  std::string email, password, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("email=", 0) == 0) email = line.substr(6);
    if (line.rfind("password=", 0) == 0) password = line.substr(9);
  }
  if (email.empty() || password.empty()) {
    std::fprintf(stderr, "%s: %s needs the lines email= and password=\n", argv[0], argv[1]);
    return 2;
  }
  CVekSettings* settings = CVekSettings::GetInstance();
  bool fresh = false;
  settings->LoadAllSettings(&fresh);
  settings->SetText(VS_REmail, CString(plat::Utf8ToWide(email).c_str()));
  settings->SetText(VS_RPassword, CString(plat::Utf8ToWide(password).c_str()));
  std::fill(password.begin(), password.end(), '\0');
  // A home without the settings' key (or of another version) gets the whole table, which the
  // browser would otherwise reset, dropping the account with it.
  const bool saved = fresh ? settings->SaveAllSettings(false)
                           : settings->SaveSetting(VS_REmail) && settings->SaveSetting(VS_RPassword);
  if (!saved) {
    std::fprintf(stderr, "%s: cannot store the account in %s\n", argv[0], home);
    return 1;
  }
  return 0;
}
