// The .x reader against an independent view of the format (tests/platform/xfile/xfile_oracle.py):
// object counts of real exporter files, and binary, 64-bit-float and MSZIP files that Python's
// struct and zlib build from text files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "platform/xfile/templates.h"
#include "platform/xfile/xfile.h"
#include "tests/platform/d3d8/run_process.h"
#include "tests/platform/xfile/xfile_fixture.h"
#include "tests/support/test_support.h"

namespace xfiletest {
namespace {

std::string Oracle() { return (vektest::SourceDir() / "tests/platform/xfile/xfile_oracle.py").string(); }

std::string RunOracle(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"python3", Oracle()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const d3d8gltest::Finished finished = d3d8gltest::RunProcess(argv, {}, {});
  EXPECT_EQ(finished.status, 0) << finished.output;
  return finished.output;
}

// Object counts by type name over the whole tree, walked through our API.
std::map<std::string, int> CountByName(XFile& file, const std::string& bytes, HRESULT& last) {
  const std::map<std::string, std::string> names{
      {GuidText(TID_D3DRMFrame), "Frame"},         {GuidText(TID_D3DRMMesh), "Mesh"},
      {GuidText(kSkinWeightsId), "SkinWeights"},   {GuidText(TID_D3DRMAnimationSet), "AnimationSet"},
      {GuidText(TID_D3DRMAnimation), "Animation"}, {GuidText(TID_D3DRMAnimationKey), "AnimationKey"},
  };
  std::map<std::string, int> byGuid;
  LPDIRECTXFILEENUMOBJECT enumObject = nullptr;
  last = file.Open(bytes, &enumObject);
  if (FAILED(last)) return {};
  LPDIRECTXFILEDATA data = nullptr;
  while (SUCCEEDED(last = enumObject->GetNextDataObject(&data))) {
    CountTypes(data, byGuid);
    data->Release();
  }
  enumObject->Release();
  std::map<std::string, int> byName;
  for (const auto& [guid, name] : names) byName[name] = byGuid[guid];
  return byName;
}

TEST(XFileOracleTest, ObjectCountsMatchAScanOfTheFile) {
  for (const char* name : {"anim_test.x", "BCN_Epileptic.X"}) {
    SCOPED_TRACE(name);
    std::map<std::string, int> expected;
    std::istringstream lines(RunOracle({"count", Models(name)}));
    std::string type;
    int count = 0;
    while (lines >> type >> count) expected[type] = count;
    ASSERT_EQ(expected.size(), 6u);
    XFile file(true);
    HRESULT last = S_OK;
    EXPECT_EQ(CountByName(file, ReadModel(name), last), expected);
    EXPECT_EQ(last, DXFILEERR_NOMOREOBJECTS);
  }
}

// Binary with 32- and 64-bit floats, and both compressed kinds, read back as the text they came from.
TEST(XFileOracleTest, BinaryDoubleAndCompressedTwinsOfATextFile) {
  vektest::TempDir dir;
  const std::string source = Models("BCN_Epileptic.X");
  const std::string bin32 = (dir / "bin32.x").string();
  const std::string bin64 = (dir / "bin64.x").string();
  const std::string bzip = (dir / "bzip.x").string();
  const std::string tzip = (dir / "tzip.x").string();
  const std::string tzipSync = (dir / "tzip_sync.x").string();
  RunOracle({"twins", source, dir.str()});
  EXPECT_EQ(vektest::ReadFile(bzip).substr(8, 8), "bzip0064");
  EXPECT_EQ(vektest::ReadFile(tzip).substr(8, 8), "tzip0032");

  XFile file(true);
  HRESULT last = S_OK;
  const Tree text = DumpBytes(file, ReadModel("BCN_Epileptic.X"), &last);
  EXPECT_EQ(last, DXFILEERR_NOMOREOBJECTS);
  ASSERT_GT(text.size(), 500u);
  for (const std::string& twin : {bin32, bin64, bzip, tzip, tzipSync}) {
    SCOPED_TRACE(twin);
    HRESULT twinLast = S_OK;
    const Tree tree = DumpBytes(file, vektest::ReadFile(twin), &twinLast);
    EXPECT_EQ(twinLast, DXFILEERR_NOMOREOBJECTS);
    // Every float goes through the same double before it becomes a 32-bit float: exact.
    EXPECT_TRUE(SameTree(text, tree, 0.0f));
  }
  // The same file opened by path.
  LPDIRECTXFILEENUMOBJECT enumObject = nullptr;
  ASSERT_EQ(file.file->CreateEnumObject(const_cast<char*>(bzip.c_str()), DXFILELOAD_FROMFILE, &enumObject), DXFILE_OK);
  EXPECT_TRUE(SameTree(text, Dump(enumObject), 0.0f));
  enumObject->Release();
}

}  // namespace
}  // namespace xfiletest
