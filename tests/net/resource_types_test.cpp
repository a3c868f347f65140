/*
 * Pins down the tables of resource types and type sets through their lookup functions. A type is a
 * row index, while its code is a separate number carried by resources, so lookups go both ways.
 * Sets group types and bear flags, by which types can be collected across sets. Out-of-range input
 * must give a neutral answer.
 */
#include "net/resource_types.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ResourceTypes, TypeLookups) {
  struct Case {
    ResourceType type;
    const wchar_t* name;
    LONG code;
    ResourceTypeKind kind;
  };
  const Case rows[] = {
      {0, L"CityDescription", 10000, ResourceTypeKind::Xml},
      {1, L"3DObject", 10003, ResourceTypeKind::Other},
      {4, L"Light", 0, ResourceTypeKind::Other},
      {14, L"Universe", 6, ResourceTypeKind::Other},
      {26, L"Avatar1Mesh", 10009, ResourceTypeKind::Mesh},
      {37, L"Avatar2XML", 20005, ResourceTypeKind::Xml},
      {39, L"Avatar2Animation", 20007, ResourceTypeKind::Animation},
      {50, L"LoadingScreen_XML", 20017, ResourceTypeKind::Xml},
      {57, L"ObjectSelection_Texture1", 20024, ResourceTypeKind::Texture},
      // Off the table: what a failed lookup hands on reads as nothing.
      {ResourceTypeNone, L"", 0, ResourceTypeKind::Other},
      {-1, L"", 0, ResourceTypeKind::Other},
  };
  for (const Case& row : rows) {
    SCOPED_TRACE(row.type);
    // Index and code must not be mixed up: row 37 has the code 20005. Invalid indexes give an
    // empty name, code 0 and the kind Other.
    EXPECT_EQ(GetResourceTypeName(row.type), row.name);
    EXPECT_EQ(GetResourceTypeCode(row.type), row.code);
    EXPECT_EQ(GetResourceTypeKind(row.type), row.kind);
  }

  const struct {
    LONG code;
    ResourceType type;
  } codes[] = {{20005, 37}, {7, ResourceTypeNone}, {0, 4}, {6, 14}, {20024, 57}, {-1, ResourceTypeNone}};
  // Code 0 belongs to row 4, so the 0 that GetResourceTypeCode returns for a bad index leads back
  // to a real type. Check the index itself, not the code.
  for (const auto& c : codes) EXPECT_EQ(FindResourceTypeByCode(c.code), c.type) << c.code;

  // Every code leads back to its own row.
  std::set<LONG> seen;
  for (ResourceType type = 0; type < ResourceTypeCount; ++type) {
    // insert reports false for a repeated code, and two rows with one code could not both be found
    // by it.
    EXPECT_TRUE(seen.insert(GetResourceTypeCode(type)).second) << type;
    EXPECT_EQ(FindResourceTypeByCode(GetResourceTypeCode(type)), type);
  }
}

TEST(ResourceTypes, SetLookups) {
  const struct {
    ResourceTypeSet set;
    ResourceTypeKind kind;
    ResourceType expected;
  } kinds[] = {
      {7, ResourceTypeKind::Animation, 39},
      {16, ResourceTypeKind::Xml, ResourceTypeNone},
      {4, ResourceTypeKind::Texture, 17},
      {3, ResourceTypeKind::Mesh, 26},
      {4, ResourceTypeKind::Other, 24},
      {8, ResourceTypeKind::Mesh, ResourceTypeNone},
      {17, ResourceTypeKind::Xml, ResourceTypeNone},
  };
  for (const auto& c : kinds) {
    // No match, an empty set and a set id off the table all give ResourceTypeNone. Set 8, for
    // example, has no mesh type.
    EXPECT_EQ(FindResourceTypeOfKind(c.set, c.kind), c.expected) << c.set << " " << static_cast<int>(c.kind);
  }
  EXPECT_EQ(FindXmlResourceTypeOfSet(4), 16);
  EXPECT_EQ(FindXmlResourceTypeOfSet(0), ResourceTypeNone);
  EXPECT_EQ(FindXmlResourceTypeOfSet(15), 56);

  EXPECT_EQ(GetResourceTypeSetName(7), L"Avatar meta data 3.5 -");
  EXPECT_EQ(GetResourceTypeSetName(0), L"Invalid");
  // Set 16 exists but its name is empty, just like that of the unknown id 42. Only
  // GetResourceTypeSet tells the two apart.
  EXPECT_EQ(GetResourceTypeSetName(16), L"");
  EXPECT_EQ(GetResourceTypeSetName(42), L"");
}

TEST(ResourceTypes, SetRecords) {
  ResourceTypeSetRecord record;
  ASSERT_TRUE(GetResourceTypeSet(4, record));
  EXPECT_EQ(record.id, 4);
  EXPECT_EQ(record.description, "Splash screen");
  EXPECT_EQ(record.universeFlag, 0);
  EXPECT_EQ(record.startupFlag, 1);
  EXPECT_EQ(record.avatarDataFlag, 0);
  // There are ten slots; set 4 fills nine and ResourceTypeNone marks the unused end.
  EXPECT_EQ(record.types, (std::array<ResourceType, 10>{16, 17, 18, 19, 20, 21, 22, 23, 24, ResourceTypeNone}));

  ASSERT_TRUE(GetResourceTypeSet(7, record));
  EXPECT_EQ(record.universeFlag, 1);
  EXPECT_EQ(record.avatarDataFlag, 1);
  EXPECT_EQ(record.types[0], 37);
  // Set 7 has four types, so the first free slot is index 4.
  EXPECT_EQ(record.types[4], ResourceTypeNone);

  ASSERT_TRUE(GetResourceTypeSet(16, record));
  EXPECT_EQ(record.id, 16);
  EXPECT_EQ(record.description, "");
  EXPECT_EQ(record.types[0], ResourceTypeNone);
  EXPECT_FALSE(GetResourceTypeSet(17, record));
  EXPECT_FALSE(GetResourceTypeSet(-1, record));

  ResourceTypeSetRecord copy;
  ASSERT_TRUE(GetResourceTypeSet(11, record));
  CopyResourceTypeSetRecord(record, copy);
  EXPECT_EQ(copy.id, 11);
  EXPECT_EQ(copy.description, "Startup welcome screen 3.9 -");
  EXPECT_EQ(copy.startupFlag, 1);
  EXPECT_EQ(copy.types, record.types);
}

TEST(ResourceTypes, CollectTypesOfFlaggedSets) {
  const std::set<int> universe = {35, 36, 37, 38, 39, 40, 42, 43, 44, 45, 46,
                                  47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57};
  std::set<int> types;
  CollectResourceTypesOfSets(1, 0, types);
  EXPECT_EQ(types, universe);

  std::set<int> withStartup = universe;
  withStartup.insert({16, 17, 18, 19, 20, 21, 22, 23, 24});
  types.clear();
  // Sets with either flag are taken, not only those with both. Types 48 and 49 are reached by each
  // flag and appear once, so only 16 to 24 are new.
  CollectResourceTypesOfSets(1, 1, types);
  EXPECT_EQ(types, withStartup);

  types.clear();
  CollectResourceTypesOfSets(0, 1, types);
  EXPECT_EQ(types, (std::set<int>{16, 17, 18, 19, 20, 21, 22, 23, 24, 48, 49}));

  // Nothing asked, nothing added; what the set held stays.
  types = {99};
  // The function adds to the set it is given and never empties it, hence the clear calls between
  // the cases above.
  CollectResourceTypesOfSets(0, 0, types);
  EXPECT_EQ(types, std::set<int>{99});
}

}  // namespace
