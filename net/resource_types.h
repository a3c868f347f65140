// The resource types the servers deliver and the caches keep (58, in one fixed table of name,
// numeric code and kind) and the 16 resource type sets that group them per screen or data
// family. The numeric code travels on the wire and names cache files; the table index
// (ResourceType) keys the program's own structures. Lookups answer neutral values for what
// they do not know: type 58, false or the empty text.
#pragma once

#include <array>
#include <set>
#include <string>

#include "platform/base/base.h"

// An index into the resource-type table, 0 to 57.
using ResourceType = LONG;
inline constexpr ResourceType ResourceTypeCount = 58;
// Not found; the end of a member list.
inline constexpr ResourceType ResourceTypeNone = 58;

enum class ResourceTypeKind : LONG { Xml = 0, Texture = 1, Mesh = 2, Animation = 3, Other = 4 };

// The id of a resource type set, 0 to 15.
using ResourceTypeSet = LONG;
// The end record of the set table; where an operation says so, every set.
inline constexpr ResourceTypeSet ResourceTypeSetEnd = 16;
inline constexpr int ResourceTypeSetMaxMembers = 10;

struct ResourceTypeSetRecord {
  ResourceTypeSet id = ResourceTypeSetEnd;
  std::string description;
  BYTE universeFlag = 0;
  BYTE startupFlag = 0;
  BYTE avatarDataFlag = 0;
  // The member types, ended by ResourceTypeNone.
  std::array<ResourceType, ResourceTypeSetMaxMembers> types{};
};

// For an index off the table (such as ResourceTypeNone): the empty name, code 0, kind Other.
std::wstring GetResourceTypeName(ResourceType type);
LONG GetResourceTypeCode(ResourceType type);
ResourceTypeKind GetResourceTypeKind(ResourceType type);
// The first type with that code; ResourceTypeNone when none.
ResourceType FindResourceTypeByCode(LONG code);

// The record of the set with that id, the end record (16) included; false for any other id.
[[nodiscard]] bool GetResourceTypeSet(ResourceTypeSet setId, ResourceTypeSetRecord& record);
// The set's description; empty for an unknown id.
std::wstring GetResourceTypeSetName(ResourceTypeSet setId);
// The first member of the set of that kind; ResourceTypeNone when the set is unknown, the end
// record or has none.
ResourceType FindResourceTypeOfKind(ResourceTypeSet setId, ResourceTypeKind kind);
ResourceType FindXmlResourceTypeOfSet(ResourceTypeSet setId);
// Adds the members of every set whose universe flag equals a non-zero `universeFlag`, or whose
// startup flag equals a non-zero `startupFlag`.
void CollectResourceTypesOfSets(BYTE universeFlag, BYTE startupFlag, std::set<int>& types);
void CopyResourceTypeSetRecord(const ResourceTypeSetRecord& from, ResourceTypeSetRecord& to);

// Embedded by the texture manager of the in-scene interface; the lookups above are free functions.
class CVekResUtils {
public:
  virtual ~CVekResUtils() = default;
};
