/*
 * Keeps a small set of named records by user id, where Add refreshes a known record or inserts one
 * and trims the set through EvictLeastUsed, and the getters hand out raw pointers to records the
 * map holds.
 */
#include "city/group_object_map.h"

#include <boost/make_shared.hpp>

void CGroupObjectMap::Add(std::int32_t userId, const CString& name) {
  CNamedPtrRecord* known = nullptr;
  if (Get(userId, known)) {
    known->name = name;
    known->useCount = known->useCount >= kMaxUseCount ? kMaxUseCount : known->useCount + 1;
    return;
  }
  auto record = boost::make_shared<CNamedPtrRecord>();
  record->userId = userId;
  record->name = name;
  if (!m_partners.AddSharedWithId(record, static_cast<unsigned>(userId))) return;
  // The new record has use count 0, so its id is passed to spare it from being the first to go. A
  // sixth partner takes one pass, from 6 to 5.
  for (std::uint32_t count = GetCount(); count > kMaxEntries; --count) EvictLeastUsed(userId);
}

bool CGroupObjectMap::Get(std::int32_t userId, CNamedPtrRecord*& record) {
  return m_partners.Get(static_cast<unsigned>(userId), record);
}

void CGroupObjectMap::GetNth(std::int32_t n, CNamedPtrRecord*& record) {
  if (n == 0) return;
  CNamedPtrRecord* walk = nullptr;
  if (!m_partners.GetFirst(walk)) return;
  record = walk;
  for (std::int32_t i = 1; i < n; ++i) {
    if (!m_partners.GetNext(walk)) {
      record = nullptr;
      return;
    }
    record = walk;
  }
}

void CGroupObjectMap::EvictLeastUsed(std::int32_t keptUserId) {
  CNamedPtrRecord* walk = nullptr;
  CNamedPtrRecord* candidate = nullptr;
  for (bool more = m_partners.GetFirst(walk); more; more = m_partners.GetNext(walk)) {
    if (walk->userId == keptUserId) continue;
    if (!candidate || walk->useCount < candidate->useCount) candidate = walk;
  }
  // Removed only after the walk, so the map does not change under its own iteration.
  if (candidate) m_partners.Remove(static_cast<unsigned>(candidate->userId));
}
