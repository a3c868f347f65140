// The statistics collector's two batches. New events go into the collecting batch; an exchange
// (SwapBuffers) hands the events gathered so far to the sending batch, which is then packed for
// the service while new events go into the other one. Every event lands in exactly one batch.
//
// Thread safety: one lock guards both batches and the roles. Events may be queued from any
// thread (the city worker queues its own); exchanging and packing take the same lock.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "serialization/stats_batch.h"

class StatsHarvester {
public:
  StatsHarvester();
  ~StatsHarvester();
  StatsHarvester(const StatsHarvester&) = delete;
  StatsHarvester& operator=(const StatsHarvester&) = delete;

  // Appends to the collecting batch, which owns it from then on; null is ignored.
  void QueueEvent(std::unique_ptr<Event> event);
  // Exchanges the roles of the two batches.
  void SwapBuffers();
  // Packs the sending batch (PackStatsBatch) and appends the envelope's bytes to `out`; the
  // batch's records are destroyed once packed. False when there was nothing to pack or writing
  // failed; the batch is then left as it was.
  [[nodiscard]] bool PackSendingBatch(std::vector<BYTE>& out);

private:
  std::mutex m_lock;
  // Set: the first batch collects; clear: the second does.
  bool m_bufferSwitch = false;
  StatsBatch m_first;
  StatsBatch m_second;
  StatsBatch* m_collecting = &m_second;
  StatsBatch* m_sending = &m_first;
};
