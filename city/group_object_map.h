// CGroupObjectMap: the last few users with whom the user exchanged whispers, for the group
// chat's partner menu. Used on the user-interface thread only.
#pragma once

#include <cstdint>

#include "core/singleton.h"
#include "core/tmap.h"
#include "platform/text/cstring.h"

struct CNamedPtrRecord {
  std::int32_t userId = 0;
  std::uint32_t useCount = 0;  // never above kMaxUseCount
  CString name;
};

class CGroupObjectMap : public CTVekSingleton<CGroupObjectMap> {
public:
  static constexpr std::uint32_t kMaxEntries = 5;
  static constexpr std::uint32_t kMaxUseCount = 10000;

  CGroupObjectMap() = default;
  ~CGroupObjectMap() override { m_partners.Clear(); }

  // A known partner gets the name and one more use; a new one enters with no use and pushes the
  // least-used others out beyond five.
  void Add(std::int32_t userId, const CString& name);
  bool Get(std::int32_t userId, CNamedPtrRecord*& record);
  std::uint32_t GetCount() const { return m_partners.GetCount(); }
  // The n-th partner by ascending user id, from 1. n = 0 leaves `record` as it is; past the last
  // partner it becomes null.
  void GetNth(std::int32_t n, CNamedPtrRecord*& record);
  // Removes the least-used partner other than `keptUserId` (the lowest id among equals).
  void EvictLeastUsed(std::int32_t keptUserId);

private:
  CTMap<CNamedPtrRecord> m_partners;
};
