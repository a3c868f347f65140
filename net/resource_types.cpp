/*
 * Answers questions about resource types and the sets they form from two constant tables. The
 * first is indexed by type number and gives a type's name, code and kind; the second lists the
 * sets with their flags and members, and those members are type numbers, not codes. Set lookups
 * share one search helper, and walks over the members stop at ResourceTypeNone, which is 58. A
 * lookup that fails answers with false, an empty name, 0 or a neutral constant. The tables never
 * change, so calls can come in any order.
 */
#include "net/resource_types.h"

#include "platform/text/convert.h"

namespace {

// One row of the type table. Its position is the type number, which the set table uses for its
// members, so inserting or moving a row would change what those sets contain.
struct TypeRow {
  const wchar_t* name;
  LONG code;
  // Lets the XML, mesh, animation or texture member of a set be found without knowing its number.
  ResourceTypeKind kind;
};

using K = ResourceTypeKind;

// Codes are unique; Light's code is 0.
constexpr TypeRow kTypes[ResourceTypeCount] = {
    {L"CityDescription", 10000, K::Xml},                    // 0
    {L"3DObject", 10003, K::Other},                         // 1
    {L"Texture", 10002, K::Other},                          // 2
    {L"VertexShader", 10004, K::Other},                     // 3
    {L"Light", 0, K::Other},                                // 4
    {L"CityData", 1, K::Other},                             // 5
    {L"ContentList", 4, K::Other},                          // 6
    {L"LocationList", 3, K::Other},                         // 7
    {L"PathData", 2, K::Other},                             // 8
    {L"ContentChange", 5, K::Other},                        // 9
    {L"CitySplash", 2001, K::Other},                        // 10
    {L"CityShoppingSplash", 2002, K::Other},                // 11
    {L"PVS", 10001, K::Other},                              // 12
    {L"Thumbnail", 1001, K::Other},                         // 13
    {L"Universe", 6, K::Other},                             // 14
    {L"RecorderFile", 10005, K::Other},                     // 15
    {L"SplashXML", 2003, K::Xml},                           // 16
    {L"SplashImagePriority1", 2004, K::Texture},            // 17
    {L"SplashImagePriority2", 2005, K::Texture},            // 18
    {L"SplashImagePriority3", 2006, K::Texture},            // 19
    {L"ShoppingSplashXML", 2007, K::Xml},                   // 20
    {L"ShoppingSplashImagePriority1", 2008, K::Texture},    // 21
    {L"ShoppingSplashImagePriority2", 2009, K::Texture},    // 22
    {L"ShoppingSplashImagePriority3", 2010, K::Texture},    // 23
    {L"SplashCityDescription", 101, K::Other},              // 24
    {L"Avatar1XML", 10008, K::Xml},                         // 25
    {L"Avatar1Mesh", 10009, K::Mesh},                       // 26
    {L"Avatar1Animation", 10010, K::Animation},             // 27
    {L"Avatar1Texture", 10011, K::Texture},                 // 28
    {L"AvatarSelectionXML", 10006, K::Xml},                 // 29
    {L"AvatarSelectionTexture", 10012, K::Texture},         // 30
    {L"AvatarCreateXML", 10007, K::Xml},                    // 31
    {L"AvatarCreateTexture", 10013, K::Texture},            // 32
    {L"WelcomeScreenXML", 20001, K::Xml},                   // 33
    {L"WelcomeScreenTexture", 20002, K::Texture},           // 34
    {L"GroupsXML", 20003, K::Xml},                          // 35
    {L"GroupsTexture", 20004, K::Texture},                  // 36
    {L"Avatar2XML", 20005, K::Xml},                         // 37
    {L"Avatar2Mesh", 20006, K::Mesh},                       // 38
    {L"Avatar2Animation", 20007, K::Animation},             // 39
    {L"Avatar2Texture", 20008, K::Texture},                 // 40
    {L"CityLayoutXML", 8, K::Xml},                          // 41
    {L"BuddiesXML", 20009, K::Xml},                         // 42
    {L"BuddiesTexture", 20010, K::Texture},                 // 43
    {L"AvatarSelectionXML2", 20011, K::Xml},                // 44
    {L"AvatarSelectionTexture2", 20012, K::Texture},        // 45
    {L"AvatarCreateXML2", 20013, K::Xml},                   // 46
    {L"AvatarCreateTexture2", 20014, K::Texture},           // 47
    {L"WelcomeScreenXML2", 20015, K::Xml},                  // 48
    {L"WelcomeScreenTexture2", 20016, K::Texture},          // 49
    {L"LoadingScreen_XML", 20017, K::Xml},                  // 50
    {L"LoadingScreen_Texture", 20018, K::Texture},          // 51
    {L"ObjectEditingQuestion_XML", 20019, K::Xml},          // 52
    {L"ObjectEditingQuestion_Texture", 20020, K::Texture},  // 53
    {L"ObjectCreate_XML1", 20021, K::Xml},                  // 54
    {L"ObjectCreate_Texture1", 20022, K::Texture},          // 55
    {L"ObjectSelection_XML1", 20023, K::Xml},               // 56
    {L"ObjectSelection_Texture1", 20024, K::Texture},       // 57
};

// One row of the set table. The ResourceTypeNone after the members is essential: the slots behind
// it are 0, which is itself a valid type (CityDescription), so a row without the terminator would
// seem to hold that type as well. The splash screen set, with nine members, needs ten slots.
struct SetRow {
  ResourceTypeSet id;
  // Narrow text, copied as it is into set headers and converted from UTF-8 when a wide name is
  // asked for.
  const char* description;
  // The flags mark the groups a set belongs to. CollectResourceTypesOfSets selects by the first
  // two; the third is only handed out with the record.
  BYTE universeFlag;
  BYTE startupFlag;
  BYTE avatarDataFlag;
  // Members, then ResourceTypeNone; the rest of the slots stay 0 and are never read.
  ResourceType types[ResourceTypeSetMaxMembers];
};

// The last row is the end record.
constexpr SetRow kSets[] = {
    {0, "Invalid", 0, 0, 0, {58}},
    {1, "Avatar creation screen 3.2 - 3.7", 0, 0, 0, {31, 32, 58}},
    {2, "Avatar selection screen 3.2 - 3.7", 0, 0, 0, {29, 30, 58}},
    {3, "Avatar meta data 3.2 - 3.4", 0, 0, 1, {25, 26, 27, 28, 58}},
    {4, "Splash screen", 0, 1, 0, {16, 17, 18, 19, 20, 21, 22, 23, 24, 58}},
    {5, "Startup welcome screen upto 3.8", 0, 0, 0, {33, 34, 58}},
    {6, "Groups screen", 1, 0, 0, {35, 36, 58}},
    {7, "Avatar meta data 3.5 -", 1, 0, 1, {37, 38, 39, 40, 58}},
    {8, "Buddies", 1, 0, 0, {42, 43, 58}},
    {9, "Avatar creation screen 3.8 -", 1, 0, 0, {46, 47, 58}},
    {10, "Avatar selection screen 3.8 -", 1, 0, 0, {44, 45, 58}},
    {11, "Startup welcome screen 3.9 -", 1, 1, 0, {48, 49, 58}},
    {12, "Loading", 1, 0, 0, {50, 51, 58}},
    {13, "Object editing question screen", 1, 0, 0, {52, 53, 58}},
    {14, "Object creation screen", 1, 0, 0, {54, 55, 58}},
    {15, "Object selection screen", 1, 0, 0, {56, 57, 58}},
    {16, "", 0, 0, 0, {58}},
};

// The row of the set, scanning up to and including the end record; null when not met.
const SetRow* FindSet(ResourceTypeSet setId) {
  for (const SetRow& row : kSets) {
    if (row.id == setId) return &row;
    // Id 16 has already matched above, so this ends the search for ids the table lacks, such as
    // 17.
    if (row.id == ResourceTypeSetEnd) break;
  }
  return nullptr;
}

// Member slots up to the first ResourceTypeNone.
template <typename Fn>
void ForEachMember(const SetRow& row, Fn&& fn) {
  for (const ResourceType type : row.types) {
    if (type == ResourceTypeNone) break;
    // A callback that answers true ends the walk; false asks for the next member. For set 6 it can
    // see 35 and 36, never the 58 behind them.
    if (fn(type)) break;
  }
}

// An index off the table (58 from a failed lookup) reads as nothing rather than past its end.
bool IsType(ResourceType type) { return type >= 0 && type < ResourceTypeCount; }

}  // namespace

std::wstring GetResourceTypeName(ResourceType type) { return IsType(type) ? kTypes[type].name : L""; }

// An unknown type gives 0, which is also Light's code, so the result alone does not tell the two
// apart.
LONG GetResourceTypeCode(ResourceType type) { return IsType(type) ? kTypes[type].code : 0; }

// Other is the answer both for unknown types and for known ones without a special kind.
ResourceTypeKind GetResourceTypeKind(ResourceType type) {
  return IsType(type) ? kTypes[type].kind : ResourceTypeKind::Other;
}

// Scans the table from the front; as codes are unique, the first match is the only one. Code 10012
// gives type 30 and code 0 gives type 4, while 10014 is in no row and gives ResourceTypeNone.
ResourceType FindResourceTypeByCode(LONG code) {
  for (ResourceType type = 0; type < ResourceTypeCount; ++type) {
    if (kTypes[type].code == code) return type;
  }
  return ResourceTypeNone;
}

bool GetResourceTypeSet(ResourceTypeSet setId, ResourceTypeSetRecord& record) {
  const SetRow* row = FindSet(setId);
  // The caller's record is untouched when the set is unknown.
  if (!row) return false;
  record.id = row->id;
  record.description = row->description;
  record.universeFlag = row->universeFlag;
  record.startupFlag = row->startupFlag;
  record.avatarDataFlag = row->avatarDataFlag;
  // Clears members left from an earlier use and makes the slots after the copied ones read as
  // ResourceTypeNone, where the table itself has zeros. Set 5 becomes 33, 34 and then only
  // ResourceTypeNone.
  record.types.fill(ResourceTypeNone);
  for (int i = 0; i < ResourceTypeSetMaxMembers && row->types[i] != ResourceTypeNone; ++i)
    record.types[i] = row->types[i];
  return true;
}

std::wstring GetResourceTypeSetName(ResourceTypeSet setId) {
  const SetRow* row = FindSet(setId);
  // The end record can be found by its id but is treated like an unknown set here; both give an
  // empty name. Set 0 does have one, "Invalid".
  return row && row->id != ResourceTypeSetEnd ? plat::Utf8ToWide(row->description) : std::wstring();
}

// Gives the first member of the kind in table order, or ResourceTypeNone when the set is unknown
// or has none. Set 4 holds two XML types, 16 and 20, and answers 16; asking set 1 for a mesh gives
// ResourceTypeNone.
ResourceType FindResourceTypeOfKind(ResourceTypeSet setId, ResourceTypeKind kind) {
  const SetRow* row = FindSet(setId);
  ResourceType found = ResourceTypeNone;
  if (!row) return found;
  ForEachMember(*row, [&](ResourceType type) {
    if (kTypes[type].kind != kind) return false;
    found = type;
    // Ends the walk, so a later member of the same kind cannot replace this one.
    return true;
  });
  return found;
}

// For set 7 this is type 37. Set 0 has no members and gives ResourceTypeNone.
ResourceType FindXmlResourceTypeOfSet(ResourceTypeSet setId) {
  return FindResourceTypeOfKind(setId, ResourceTypeKind::Xml);
}

// Adds the members of each set that either flag selects, keeping what `types` already holds. Flags
// 0 and 1 select sets 4 and 11, which adds types 16 to 24, 48 and 49. Flags 1 and 0 select sets 6
// to 15, which adds 35 to 40 and 42 to 57.
void CollectResourceTypesOfSets(BYTE universeFlag, BYTE startupFlag, std::set<int>& types) {
  for (const SetRow& row : kSets) {
    if (row.id == ResourceTypeSetEnd) break;
    // A zero argument selects nothing. Without that test it would equal the 0 of unflagged rows
    // and pull in sets 1 to 5. The rows hold only 0 and 1, so an argument of 2 matches none.
    const bool byUniverse = universeFlag != 0 && universeFlag == row.universeFlag;
    const bool byStartup = startupFlag != 0 && startupFlag == row.startupFlag;
    if (!byUniverse && !byStartup) continue;
    ForEachMember(row, [&](ResourceType type) {
      // Type numbers go in, not codes. Set 11 carries both flags but is visited once, and the
      // std::set drops repeats from earlier calls.
      types.insert(type);
      return false;
    });
  }
}

// Overwrites the whole target, member slots included, so nothing of the set it held before
// remains.
void CopyResourceTypeSetRecord(const ResourceTypeSetRecord& from, ResourceTypeSetRecord& to) { to = from; }
