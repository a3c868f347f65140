// pins [U|S]: the setup program's entry. The arguments are joined with blanks into the one command
// line the modes are chosen by.
#include <string>

#include "platform/text/convert.h"
#include "zudo/pins.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return RunPins(CString(plat::Utf8ToWide(commandLine)));
}
