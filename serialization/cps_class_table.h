// The one table from class tag to class writer and class reader. It holds exactly the classes
// of the object format; a tag not in it names no class.
#pragma once

#include "serialization/cps_serializable.h"

struct CpsClassEntry {
  int tag;
  const char* name;
  bool (*isInstance)(const CppSerializable* object);
  void (*write)(CpsWriter& writer, const CppSerializable* object);
  // Reads the fields after the tag, filling target when given; the caller owns the result.
  CppSerializable* (*read)(CpsReader& reader, CppSerializable* target);
};

// Null for a tag that names no class.
const CpsClassEntry* CpsFindClass(int tag);
// Every entry, in tag order.
const CpsClassEntry* CpsClassTable(int* count);
