#include "app/main_view_utils.h"

#include <map>

namespace {

// The string table of the program's module.
const std::map<UINT, const wchar_t*>& StringTable() {
  static const std::map<UINT, const wchar_t*> table = {
      {61281, L"You are not registered/logged in so %s will exit now."},
      {61283, L"There was an error connecting %s registration server"},
      {61285, L"To register for %s please run Windows Update first. %s will exit"},
      {61286, L"Please wait for the server to register your details..."},
      {61287, L"Please wait for login confirmation..."},
      {61288, L"Please wait, server is sending you an email containing your password..."},
  };
  return table;
}

// The first bank of the text index: text index -> string id.
const std::map<int, UINT>& TextIndex() {
  static const std::map<int, UINT> index = {
      {281, 61281}, {283, 61283}, {285, 61285}, {286, 61286}, {287, 61287}, {288, 61288},
  };
  return index;
}

}  // namespace

bool LoadStringById(UINT id, CString& text) {
  const auto it = StringTable().find(id);
  if (it == StringTable().end()) {
    text.Empty();
    return false;
  }
  text = it->second;
  return true;
}

bool LoadStringByIndex(int index, CString& text) {
  const auto it = TextIndex().find(index);
  if (it == TextIndex().end()) {
    text.Empty();
    return false;
  }
  return LoadStringById(it->second, text);
}
