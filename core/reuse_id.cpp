/*
 * Hands out ids from a queue and takes each back when its holder is destroyed; a pool made with
 * (5, 3) gives 5, 6, 7, then 0.
 */
#include "core/reuse_id.h"

#include <boost/core/null_deleter.hpp>

CReuseIDManager::CReuseIDManager(std::uint32_t first, std::uint32_t count)
    : m_self(this, boost::null_deleter()), m_first(first), m_count(count) {
  m_free.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) m_free.push_back(first + i);
}

boost::shared_ptr<CReuseID> CReuseIDManager::AcquireID() {
  std::uint32_t id = 0;
  if (!m_free.empty()) {
    id = m_free.front();
    m_free.erase(m_free.begin());
  }
  return boost::shared_ptr<CReuseID>(new CReuseID(id, m_self));
}

void CReuseIDManager::ReturnID(std::uint32_t id) { m_free.push_back(id); }

CReuseID::CReuseID(std::uint32_t id, boost::weak_ptr<CReuseIDManager> manager)
    : m_manager(std::move(manager)), m_id(id) {}

CReuseID::~CReuseID() {
  // The lock fails once the pool's m_self is gone, so an id that outlives its pool touches
  // nothing.
  if (boost::shared_ptr<CReuseIDManager> manager = m_manager.lock()) {
    manager->ReturnID(m_id);
    m_id = 0;
  }
}
