// A city's visibility table (resource of type PVS), loaded and then read by the octree's
// visibility pass from every leaf of a small city, so each row and cell lookup runs on it.
#include <cstdint>

#include "city/visibility_table.h"
#include "engine/octree.h"

namespace {

C3DOctree& Tree() {
  static C3DOctree* const tree = [] {
    InstallVisibilityTableInOctree();
    SetGridCellSize(1.0f);
    auto* made = new C3DOctree();
    made->Create(0, 16, 0, 2, 0, 16);
    made->SetLimitsFromBounds();
    made->Prebuild(0, 2);
    made->NumberLeaves(0, 1);
    return made;
  }();
  return *tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  C3DOctree& tree = Tree();
  if (!LoadVisibilityTable(data, size)) {
    if (GetVisibilityTable().GetVersion() != 0 || !GetVisibilityTable().rows.empty()) __builtin_trap();
    return 0;
  }
  for (float x = 0.5f; x < 16.0f; x += 3.0f) {
    const D3DXVECTOR3 eye(x, 0.5f, 0.5f);
    tree.LocateViewer(eye);
    tree.UpdateVisibility(eye, D3DXVECTOR3(-16, 0.5f, 16), D3DXVECTOR3(32, 0.5f, 16), D3DXVECTOR3(x, 0.5f, 16), 2,
                          D3DXVECTOR3(0, 0, 1), true, true);
  }
  const CVisibilityTable& table = GetVisibilityTable();
  (void)IsCellVisible(table, 0xFFFFFFFFu, 0xFFFFFFFFu);
  (void)IsCellVisible(table, table.GetRowCount() - 1, 0xFFFFFFFFu);
  (void)CellKey(1e30f, -1e30f);
  return 0;
}
