#include "app/main_view_utils.h"

#include <map>

namespace {

// The string table of the program's module.
const std::map<UINT, const wchar_t*>& StringTable() {
  static const std::map<UINT, const wchar_t*> table = {
      {61016, L"Loading"},
      {61018, L"No city"},
      {61019, L"loaded"},
      {61048, L"Error With City or Room Data, please exit and retry to connect to city."},
      {61050, L"Error Missing File, suggest re-install to repair the application."},
      {61051,
       L"Error unexpected behavior, application is no longer running optimally, suggest restart and if errors "
       L"persists re-install."},
      {61052, L"Error cache version incompatibility."},
      {61053, L"Error receiving City or Room data."},
      {61056, L"Error City or Room data invalid."},
      {61061, L"Error room cannot be found, please try the File > Open."},
      {61062, L"Error room failed to load."},
      {61074, L"Error, unable to open room file."},
      {61298, L"Your computer was too busy to start Vek properly.\r\nVek will exit. Please try starting Vek again."},
      {61281, L"You are not registered/logged in so %s will exit now."},
      {61283, L"There was an error connecting %s registration server"},
      {61285, L"To register for %s please run Windows Update first. %s will exit"},
      {61286, L"Please wait for the server to register your details..."},
      {61287, L"Please wait for login confirmation..."},
      {61288, L"Please wait, server is sending you an email containing your password..."},
      {62615, L"INITIALIZING..."},
      {62616, L"CONNECTING..."},
      {62617, L"CONNECTED"},
      {62618, L"DOWNLOADING..."},
      {62619, L"DOWNLOAD COMPLETED"},
  };
  return table;
}

// The first bank of the text index: text index -> string id.
const std::map<int, UINT>& TextIndex() {
  static const std::map<int, UINT> index = {
      {16, 61016},  {18, 61018},  {19, 61019},
      {48, 61048},  {50, 61050},  {51, 61051},  {52, 61052},  {53, 61053},  {56, 61056},
      {61, 61061},  {62, 61062},  {74, 61074},  {298, 61298}, {281, 61281}, {283, 61283}, {285, 61285}, {286, 61286}, {287, 61287}, {288, 61288},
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
