// The golden village file as python3's own XML reader sees it after its leading byte: CR LF line
// ends, escaped texts back as written, the areas and media that were saved.
#include <gtest/gtest.h>

#include <string>

#include "tests/city/city_document_test_support.h"
#include "tests/support/test_support.h"

namespace {

TEST(VillageFileE2eTest, PythonReadsTheGoldenFile) {
  const std::string path = vektest::FixturePath("city/village_golden.xml").string();
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "print(data[0], b'\\n' not in data[1:].replace(b'\\r\\n', b''))\n"
      "root = E.fromstring(data[1:])\n"
      "print(root.tag, root.get('TemplateCityId'), root.get('DisplayName'), root.get('RefreshURL'))\n"
      "for c in root.findall('Content'):\n"
      "  print(c.get('QuadId'), c.get('ContentWidth'), c.get('IsIndented'), c.get('DisplayName'))\n"
      "  for a in c.findall('Area'):\n"
      "    print(' ', a.get('Type'), a.get('coords'), [m.get('SortOrder') for m in a.findall('Media')])\n";
  EXPECT_EQ(vektest::RunAndRead("PYTHONIOENCODING=utf-8 python3 -c \"" + script + "\" '" + path + "'"),
            "2 True\n"
            "Village 4294967295 Tom's <Den> & \"Bar\" http://r.test/v?a=1&b=2\n"
            "3 None 0 None\n"
            "7 800 1 Seven \xC3\xA9\n"
            "  ClickThrough 0,0,5,5 []\n"
            "  video  10 , 20 , 30 , 40  ['1', '2']\n"
            "  Music 50,50,60,60 ['1']\n");
}

}  // namespace
