// The golden 3D-object description document as python3's own XML reader sees it: CR LF line
// ends, one object with its texture slots, two lights with one global.
#include <gtest/gtest.h>

#include <string>

#include "tests/city/city_document_test_support.h"
#include "tests/support/test_support.h"

namespace {

TEST(IfeWriterE2eTest, PythonReadsTheGoldenDocument) {
  const std::string path = vektest::FixturePath("city/ife_golden.ife").string();
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "lines = data.split(b'\\r\\n')\n"
      "print(len(lines) - 1, lines[-1] == b'', b'\\n' not in data.replace(b'\\r\\n', b''))\n"
      "root = E.fromstring(data)\n"
      "print(root.tag)\n"
      "for o in root.findall('Object3D'):\n"
      "  print(o.get('ObjectKeyID'), o.get('PosX'), o.get('PosY'), o.get('PosZ'), o.get('MEM'),\n"
      "        [(t.get('TextureResourceIndex'), t.get('TextureResourceID')) for t in o.iter('TextureResource')])\n"
      "for l in root.findall('Light'):\n"
      "  print(l.get('GlobalLight'), float(l.get('PosX')), int(l.get('DiffuseGreen')))\n";
  EXPECT_EQ(vektest::RunAndRead("python3 -c \"" + script + "\" '" + path + "'"),
            "12 True True\n"
            "ObjectVek3DXMLFile\n"
            "10 1.23456 123457 1e-05 1 [('0', '7'), ('5', '9')]\n"
            "1 1.0 128\n"
            "0 -1.5 8\n");
}

}  // namespace
