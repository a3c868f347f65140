// The city's potentially-visible set: a bit matrix, downloaded as the city resource of type
// PVS, that tells for the viewer's cell which other cells can be seen. Rows and cells are
// numbered by octree leaf number. Also the grid-cell key that turns a world position into a row
// key, and the installation of both into the octree.
//
// Blob: version (10100..10200), row count, row length in bytes, four further header values, then
// the rows; bit k of a row (byte k / 8, bit k mod 8, least significant first) is cell k. All
// values little-endian 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CVisibilityTable {
  std::uint32_t header[7] = {0, 0, 0, 0, 0, 0, 0};  // version 0: no table
  std::vector<std::uint8_t> rows;                   // the rows and one spare zero byte

  std::uint32_t GetVersion() const { return header[0]; }
  std::uint32_t GetRowCount() const { return header[1]; }
  std::uint32_t GetRowLength() const { return header[2]; }
};

// The process-wide table the octree reads.
CVisibilityTable& GetVisibilityTable();

// Replaces the process-wide table; false, leaving no table, when the blob is refused.
bool LoadVisibilityTable(const std::uint8_t* bytes, std::size_t size);
bool LoadVisibilityTable(CVisibilityTable& table, const std::uint8_t* bytes, std::size_t size);

// Non-zero when `cell` is visible from `row`; a row or byte outside the table counts as visible.
int IsCellVisible(const CVisibilityTable& table, std::uint32_t row, std::uint32_t cell);

// The grid cell size the city's space partition sets; 0 makes every key 0.
void SetGridCellSize(float size);
float GetGridCellSize();
// floor(z / size) × 256 + floor(x / size).
std::int32_t CellKey(float x, float z);

// Makes the octree test its leaves against the process-wide table and key its cells by the grid.
void InstallVisibilityTableInOctree();
