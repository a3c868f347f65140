#include "app/file_commands.h"

#include <fstream>
#include <iterator>
#include <string>

#include "platform/text/convert.h"

CString ReadAboutText(const CString& programFolder) {
  const std::wstring path = programFolder.str() + L"License.txt";
  std::ifstream in(plat::WideToUtf8(path), std::ios::binary);
  std::string bytes;
  if (in) {
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length >= 0) {
      bytes.resize(static_cast<std::size_t>(length));
      in.read(bytes.data(), length);
      if (in.gcount() == length) return CString(plat::Utf8ToWide(bytes));
    }
  }
  return CString(L"Error reading file " + path);
}
