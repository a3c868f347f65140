/*
 * Checks how a binary visibility table is loaded, how single bits are read from it, how positions
 * become cell keys and how an octree uses both, and also the lifetime of the quad area registry. A
 * blob is built in memory, loaded into the one process-wide table and then queried through
 * GetVisibilityTable. The table, the grid cell size and the octree hooks are shared by the tests,
 * so a test that changes the size or the hooks sets them back at its end.
 */
#include "city/visibility_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "city/quad_area_db.h"
#include "engine/octree.h"

namespace {

// Writes the low byte first whatever the host's byte order: 10100 is 0x2774 and becomes 74 27 00
// 00.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Header: version, rows, row length, then 4 further values (1, 2, 3, 4); then the row bytes.
std::vector<std::uint8_t> Blob(std::uint32_t version, std::uint32_t rows, std::uint32_t length,
                               const std::vector<std::uint8_t>& body) {
  // Seven values of four bytes make a header of 28 bytes. The counts are written as given and need
  // not fit the body, which is how the tests build blobs of the wrong size.
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : {version, rows, length, 1u, 2u, 3u, 4u}) PutU32(out, v);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(VisibilityTableTest, RefusedBlobsLeaveNoTable) {
  const std::vector<std::uint8_t> six(6, 0xFF);
  auto extra = Blob(10100, 2, 3, six);
  extra.push_back(0);
  // Rows × length wraps to 0 in 32 bits: 0x10000 × 0x10000.
  const auto wrapped = Blob(10150, 0x10000, 0x10000, {});
  // A header without rows, 28 bytes long; the first case cuts it to 27, one byte short of a
  // header.
  const auto empty = Blob(10100, 0, 0, {});
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"27 bytes", std::vector<std::uint8_t>(empty.begin(), empty.begin() + 27)},
      {"version 10099", Blob(10099, 2, 3, six)},
      {"version 10201", Blob(10201, 2, 3, six)},
      {"one extra byte", extra},
      {"one byte short", Blob(10100, 2, 3, std::vector<std::uint8_t>(5, 0xFF))},
      {"wrapped size", wrapped},
  };
  for (const auto& c : cases) {
    // A good table of 28 + 6 = 34 bytes is loaded before each bad blob, so version 0 and no rows
    // afterwards prove that a refused load also drops the earlier table.
    ASSERT_TRUE(LoadVisibilityTable(Blob(10100, 2, 3, six).data(), 34)) << c.what;
    EXPECT_FALSE(LoadVisibilityTable(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_EQ(GetVisibilityTable().GetVersion(), 0u) << c.what;
    EXPECT_TRUE(GetVisibilityTable().rows.empty()) << c.what;
    EXPECT_EQ(IsCellVisible(GetVisibilityTable(), 0, 0), 1) << "no table: visible";
  }
  EXPECT_FALSE(LoadVisibilityTable(nullptr, 0));
}

TEST(VisibilityTableTest, BitsOfRowsAndCells) {
  // Row 1 is bytes 3..5; cell 9 is byte 3 + 1 = 4, bit 1.
  const auto blob = Blob(10200, 2, 3, {0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x00});
  ASSERT_TRUE(LoadVisibilityTable(blob.data(), blob.size()));
  const CVisibilityTable& table = GetVisibilityTable();
  EXPECT_EQ(table.GetVersion(), 10200u);
  EXPECT_EQ(table.header[3], 1u);
  EXPECT_EQ(table.header[6], 4u);
  EXPECT_EQ(table.rows.size(), 7u) << "the rows and a spare zero byte";
  // Cell 23 of row 0 is byte 2, bit 7. Row 2 would start at byte 6, which is the spare zero byte,
  // yet the answer is 1: the spare byte does not count as data, and what lies outside the table is
  // visible.
  const struct {
    std::uint32_t row, cell;
    int visible;
  } cases[] = {{1, 9, 1}, {1, 8, 0}, {1, 10, 0}, {1, 0, 0}, {0, 23, 1}, {2, 0, 1}, {99, 5, 1},
               {1, 1000, 1} /* the byte lies outside the copy */};
  for (const auto& c : cases)
    EXPECT_EQ(IsCellVisible(table, c.row, c.cell), c.visible) << "row " << c.row << " cell " << c.cell;
  // The largest row and cell numbers do not overflow the offset.
  EXPECT_EQ(IsCellVisible(table, 1, 0xFFFFFFFFu), 1);
}

// The key is the z cell times 256 plus the x cell, and a size of 0 gives key 0 instead of a
// division by zero. Cells round down, not towards zero: with size 2, x = -0.5 falls in cell -1 and
// z = 4 in cell 2, so the key is 512 - 1 = 511.
TEST(VisibilityTableTest, CellKeys) {
  SetGridCellSize(0.0f);
  EXPECT_EQ(CellKey(5, 5), 0);
  SetGridCellSize(1.0f);
  EXPECT_EQ(CellKey(-1, -1), -257);
  EXPECT_EQ(CellKey(2.5f, 3.9f), 3 * 256 + 2);
  SetGridCellSize(2.0f);
  EXPECT_EQ(CellKey(5, 1), 0 * 256 + 2);
  EXPECT_EQ(CellKey(-0.5f, 4), 2 * 256 - 1);
  SetGridCellSize(0.0f);
}

TEST(VisibilityTableTest, TheOctreeReadsTheInstalledTable) {
  SetGridCellSize(1.0f);
  InstallVisibilityTableInOctree();
  C3DOctree tree;
  tree.Create(0, 16, 0, 2, 0, 16);
  tree.SetLimitsFromBounds();  // depth 4, unit leaves
  tree.Prebuild(0, 2);
  tree.NumberLeaves(0, 2);
  // Every leaf sees only leaf 2.
  // 512 leaves (two layers of 16 × 16): rows 0..512 of 65 bytes.
  std::vector<std::uint8_t> rows(513 * 65, 0);
  // 0x04 is bit 2 of a row's first byte, hence cell 2. Cells 0 to 512 need 65 bytes, as 64 bytes
  // end at cell 511.
  for (int r = 0; r < 513; ++r) rows[r * 65] = 0x04;
  const auto blob = Blob(10100, 513, 65, rows);
  ASSERT_TRUE(LoadVisibilityTable(blob.data(), blob.size()));
  tree.LocateViewer(D3DXVECTOR3(0.5f, 1, 0.5f));
  EXPECT_EQ(tree.m_currentCellKey, CellKey(tree.FindLeafByNumber(tree.m_currentLeaf)->centre.x,
                                           tree.FindLeafByNumber(tree.m_currentLeaf)->centre.z));
  tree.UpdateVisibility(D3DXVECTOR3(0.5f, 1, 0.5f), D3DXVECTOR3(-16, 1, 16), D3DXVECTOR3(16, 1, 16),
                        D3DXVECTOR3(0.5f, 1, 16), 2, D3DXVECTOR3(0, 0, 1), true, false);
  EXPECT_EQ(tree.m_visibleLeaves, 1u);
  EXPECT_FALSE(LoadVisibilityTable(nullptr, 0));  // refused: no table
  // The hooks and the cell size outlast this tree, and octrees in later tests would go on using
  // them.
  SetOctreeCellHooks({});
  SetGridCellSize(0.0f);
}

TEST(QuadAreaMgrDBTest, OneRegistryUntilDestroyed) {
  CQuadAreaMgrDB* db = CQuadAreaMgrDB::GetInstance();
  EXPECT_EQ(db, CQuadAreaMgrDB::GetInstance());
  const unsigned id = db->GetManagers().AddShared(boost::make_shared<CQuadAreaMgr>());
  EXPECT_TRUE(db->GetManagers().Exists(id));
  CQuadAreaMgrDB::DestroyInstance();
  EXPECT_FALSE(CQuadAreaMgrDB::HasInstance());
  // The pointer db is dead after the destruction, so the instance is fetched again. That call
  // makes a new, empty registry, which is why a second DestroyInstance follows.
  EXPECT_EQ(CQuadAreaMgrDB::GetInstance()->GetManagers().GetCount(), 0u);
  CQuadAreaMgrDB::DestroyInstance();
}

}  // namespace
