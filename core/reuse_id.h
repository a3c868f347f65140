// A pool of reusable integer ids. Each id is handed out inside a CReuseID whose destruction gives
// the id back, as long as the pool still lives. Ids come from the front of the free list and go
// back at its end. An exhausted pool hands out id 0, which stands for no id.
// No lock: a pool and its ids are used from one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

class CReuseID;

class CReuseIDManager {
public:
  // The ids first, first + 1, ..., first + count − 1.
  CReuseIDManager(std::uint32_t first, std::uint32_t count);
  CReuseIDManager(const CReuseIDManager&) = delete;
  CReuseIDManager& operator=(const CReuseIDManager&) = delete;

  boost::shared_ptr<CReuseID> AcquireID();
  void ReturnID(std::uint32_t id);

private:
  // Lets the ids hold weak pointers to the pool; it never deletes the pool.
  boost::shared_ptr<CReuseIDManager> m_self;
  // The range the pool was made for; the free list holds the ids themselves.
  [[maybe_unused]] std::uint32_t m_first;
  [[maybe_unused]] std::uint32_t m_count;
  std::vector<std::uint32_t> m_free;
};

class CReuseID {
public:
  CReuseID(std::uint32_t id, boost::weak_ptr<CReuseIDManager> manager);
  // A copy would give the id back twice.
  CReuseID(const CReuseID&) = delete;
  CReuseID& operator=(const CReuseID&) = delete;
  // Gives the id back (0 included) when the pool still lives; otherwise the id is dropped.
  ~CReuseID();

  std::uint32_t GetID() const { return m_id; }

private:
  boost::weak_ptr<CReuseIDManager> m_manager;
  std::uint32_t m_id;
};
