/*
 * Defines the record base's destructor and the copying of bytes into an optional block.
 */
#include "serialization/cps_serializable.h"

#include <cstring>

CppSerializable::~CppSerializable() = default;

void CpsByteBlock::Assign(const void* bytes, LONG count) {
  // The source must not lie inside this block, since its old data is freed before the copy.
  Reset();
  if (!bytes || count <= 0) return;
  data = std::make_unique<BYTE[]>(static_cast<std::size_t>(count));
  std::memcpy(data.get(), bytes, static_cast<std::size_t>(count));
  length = count;
}
