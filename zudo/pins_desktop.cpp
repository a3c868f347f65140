/*
 * Registers the .vkx file type with the desktop for the current user, and takes that registration
 * back. Two files in the user's data folder carry it: a MIME package that ties the file pattern to
 * a type, and a desktop entry that names the program for that type. Registering writes both and
 * then runs the desktop's database tools; removing deletes them and runs the tools again. Without
 * a known data folder neither operation does anything.
 */
#include <cstdlib>
#include <string>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "zudo/pins.h"
#include "zudo/pins_internal.h"

namespace {

constexpr const wchar_t* kDesktopEntryName = L"vek.desktop";
constexpr const wchar_t* kMimeType = L"application/x-vkx";

std::wstring DesktopDataHome() {
  const char* configured = std::getenv("XDG_DATA_HOME");
  // A relative value is ignored, as the desktop base-directory rules say.
  if (configured && configured[0] == '/') return plat::Utf8ToWide(configured);
  const std::wstring home = pins::ProfileFolder();
  return home.empty() ? std::wstring() : home + L"/.local/share";
}

// One argument of an Exec line: quoted, with the characters the quoting reserves escaped, then
// the backslashes doubled once more as every string value of the file needs; "%" is doubled as
// field codes need.
std::string DesktopExecArgument(const std::string& argument) {
  // First pass, the quoting: a$b becomes "a\$b" with its quotes.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Second pass, over the quoted text: "a\$b" becomes "a\\$b" and 50% becomes 50%%. A backslash in
  // the path thus ends up as four. The passes cannot be swapped, as the first would then escape
  // the second's backslashes again.
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// The tools are started in turn, each given up to kRegistrationWaitMs. The default is set last,
// when the entry has been through the database update; removal passes false because the entry is
// being withdrawn.
void DesktopRefreshDatabases(const std::wstring& dataHome, bool setDefault) {
  pins::StartProgram(L"update-mime-database", {dataHome + L"/mime"}, kRegistrationWaitMs);
  pins::StartProgram(L"update-desktop-database", {dataHome + L"/applications"}, kRegistrationWaitMs);
  if (setDefault) pins::StartProgram(L"xdg-mime", {L"default", kDesktopEntryName, kMimeType}, kRegistrationWaitMs);
}

}  // namespace

std::wstring DesktopEntryPath() {
  const std::wstring home = DesktopDataHome();
  return home.empty() ? home : home + L"/applications/" + kDesktopEntryName;
}

std::wstring MimePackagePath() {
  const std::wstring home = DesktopDataHome();
  return home.empty() ? home : home + L"/mime/packages/vek-vkx.xml";
}

std::string DesktopEntryText(const std::wstring& programPath) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Vek\n";
  text += "Comment=Open with Vek\n";
  // The %f stays outside the quoted argument so that the desktop replaces it with the opened file;
  // passed through DesktopExecArgument it would become a literal "%%f".
  text += "Exec=" + DesktopExecArgument(plat::NativePath(programPath)) + " %f\n";
  text += "MimeType=application/x-vkx;\n";
  text += "Terminal=false\n";
  text += "NoDisplay=false\n";
  return text;
}

void DoRegisterDesktopFileType(const std::wstring& installFolder) {
  const std::wstring home = DesktopDataHome();
  if (home.empty()) return;
  const std::wstring entry = DesktopEntryPath();
  const std::wstring package = MimePackagePath();
  // Both folders must exist before the first write, so a failure here leaves neither file written.
  if (!plat::CreateFolderTree(plat::ParentOf(plat::MapPath(entry))) ||
      !plat::CreateFolderTree(plat::ParentOf(plat::MapPath(package))))
    return;
  static constexpr const char* kPackage =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"application/x-vkx\">\n"
      "    <comment>Vek File</comment>\n"
      "    <glob pattern=\"*.vkx\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  // The entry is written after the package and just when that succeeded. The program name is
  // appended directly, so installFolder must end with a separator.
  const bool written = plat::WriteWholeFile(package, kPackage) &&
                       plat::WriteWholeFile(entry, DesktopEntryText(installFolder + L"vek"));
  if (written) DesktopRefreshDatabases(home, true);
}

void DoRemoveDesktopFileType() {
  const std::wstring home = DesktopDataHome();
  if (home.empty()) return;
  // Both results are taken before they are combined; calling the deletions inside the "||" would
  // skip the second one whenever the first succeeds.
  const bool entry = plat::DeleteFile(DesktopEntryPath());
  const bool package = plat::DeleteFile(MimePackagePath());
  if (entry || package) DesktopRefreshDatabases(home, false);
}
