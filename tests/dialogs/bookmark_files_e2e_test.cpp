// The history and My Places files as python3's own XML reader sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/fs/fs.h"
#include "tests/dialogs/bookmark_fixture.h"

namespace {

std::string RunAndRead(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

// Every element's tag and attributes in document order, one line each.
std::string PythonDump(const std::wstring& path) {
  return RunAndRead("python3 -c \"import sys, xml.etree.ElementTree as E\n"
                    "for e in E.parse(sys.argv[1]).getroot().iter(): print(e.tag, sorted(e.attrib.items()))\" '" +
                    plat::NativePath(path) + "'");
}

using BookmarkFilesE2eTest = vektest::BookmarkFixture;

TEST_F(BookmarkFilesE2eTest, PythonReadsTheNamesBackFromBothFiles) {
  CHistoryManager& history = *CHistoryManager::GetInstance();
  // As at start: the list is read (here there is no file yet) before places are added and saved.
  history.Load();
  location.cityId = 5;
  location.displayName = L"A & <B> 'c' \"d\"";
  history.AddCurrentCity();
  history.DoAddPlace(L"W&<>'\"", L"", 9);
  history.Save();
  EXPECT_EQ(PythonDump(CHistoryManager::HistoryFilePath()),
            "History [('Language', '1'), ('Version', '1')]\n"
            "HistoryItem [('CityId', '5'), ('DisplayName', 'A & <B> \\'c\\' \"d\"'), ('IsAdult', '0'), "
            "('SortOrder', '1'), ('Tooltip', 'Goto A & <B> \\'c\\' \"d\"'), ('Type', '1')]\n"
            "HistoryQuad [('DisplayName', 'W&<>\\'\"'), ('QuadId', '9'), ('SortOrder', '1')]\n");

  CMyPlace room;
  room.displayName = L"R&<>";
  room.address = L"http://x/?a=1&b=2";
  room.sortOrder = 4;
  room.flags = kMyPlaceSavedRoom;
  AddMyPlaceFromXml(room);
  SaveMyPlaces();
  EXPECT_EQ(PythonDump(MyPlacesFilePath()),
            "MyPlace [('Language', '1'), ('Version', '1')]\n"
            "MyPlaceLabelList []\n"
            "MyPlaceLabel [('CityId', '0'), ('DisplayName', 'R&<>'), ('Flags', '1'), ('Popularity', '0'), "
            "('SortOrder', '4'), ('URL', 'http://x/?a=1&b=2')]\n");
}

}  // namespace
