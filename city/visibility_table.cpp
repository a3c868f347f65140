/*
 * Loads a table of visibility bits and gives the octree two callbacks: one looks up a cell's bit
 * in a row, the other turns a position into a cell key. Both read the shared table and cell size
 * at each call, so either may be set after installing. Whatever the table does not cover counts as
 * visible.
 */
#include "city/visibility_table.h"

#include <cmath>
#include <limits>

#include "core/hook_points.h"
#include "engine/octree.h"

namespace {

constexpr std::uint32_t kFirstVersion = 10100;
constexpr std::uint32_t kLastVersion = 10200;
constexpr std::size_t kHeaderSize = 28;

float g_cellSize = 0.0f;
bool g_installed = false;

const CHookPointDeclaration g_octreeHookPoint("octree: city cell visibility", [] { return g_installed; });

// Assembled low byte first, whatever the machine's byte order or the pointer's alignment: 0x74
// 0x27 0 0 gives 10100.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Floors beyond the int range clamp instead of overflowing the conversion.
std::int64_t FloorToInt(float value) {
  const double f = std::floor(static_cast<double>(value));
  // NaN fails both comparisons below and would reach the cast, where its conversion is undefined.
  if (std::isnan(f)) return 0;
  if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(f);
}

}  // namespace

CVisibilityTable& GetVisibilityTable() {
  static CVisibilityTable table;
  return table;
}

bool LoadVisibilityTable(const std::uint8_t* bytes, std::size_t size) {
  return LoadVisibilityTable(GetVisibilityTable(), bytes, size);
}

bool LoadVisibilityTable(CVisibilityTable& table, const std::uint8_t* bytes, std::size_t size) {
  // Reset before any check, so a rejected file leaves no rows of an earlier one behind.
  table = CVisibilityTable();
  if (bytes == nullptr || size < kHeaderSize) return false;
  std::uint32_t header[7];
  for (int i = 0; i < 7; ++i) header[i] = ReadU32(bytes + 4 * i);
  if (header[0] < kFirstVersion || header[0] > kLastVersion) return false;
  // In 64 bits, so a wrapped product cannot pass the exact-size check.
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(header[1]) * header[2];
  if (static_cast<std::uint64_t>(size) != kHeaderSize + rowBytes) return false;
  for (int i = 0; i < 7; ++i) table.header[i] = header[i];
  // The extra zero byte keeps `rows` non-empty after a successful load, even when the product is
  // 0.
  table.rows.assign(static_cast<std::size_t>(rowBytes) + 1, 0);
  std::copy(bytes + kHeaderSize, bytes + size, table.rows.begin());
  return true;
}

int IsCellVisible(const CVisibilityTable& table, std::uint32_t row, std::uint32_t cell) {
  if (row >= table.GetRowCount() || table.rows.empty()) return 1;
  // Eight cells share a byte, lowest bit first. With 4-byte rows, row 2 and cell 10 give byte 2 *
  // 4 + 1 = 9, bit 2.
  const std::uint64_t at = static_cast<std::uint64_t>(row) * table.GetRowLength() + cell / 8;
  if (at >= table.rows.size()) return 1;
  return (table.rows[static_cast<std::size_t>(at)] >> (cell % 8)) & 1;
}

void SetGridCellSize(float size) { g_cellSize = size; }
float GetGridCellSize() { return g_cellSize; }

std::int32_t CellKey(float x, float z) {
  if (g_cellSize == 0.0f) return 0;
  // With cell size 10, x = 25 and z = -5 give -1 * 256 + 2 = -254. Keys repeat once x indices span
  // more than 256 cells: index 256 in row 0 equals index 0 in row 1.
  const std::int64_t key = FloorToInt(z / g_cellSize) * 256 + FloorToInt(x / g_cellSize);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
}

void InstallVisibilityTableInOctree() {
  C3DOctreeCellHooks hooks;
  hooks.isCellVisible = [](std::uint32_t row, std::uint32_t cell) {
    return IsCellVisible(GetVisibilityTable(), row, cell);
  };
  hooks.cellKey = [](float x, float z) { return CellKey(x, z); };
  SetOctreeCellHooks(std::move(hooks));
  g_installed = true;
}
