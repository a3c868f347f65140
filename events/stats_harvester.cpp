#include "events/stats_harvester.h"

StatsHarvester::StatsHarvester() = default;
StatsHarvester::~StatsHarvester() = default;

void StatsHarvester::QueueEvent(std::unique_ptr<Event> event) {
  if (!event) return;
  std::scoped_lock guard(m_lock);
  m_collecting->push_back(std::move(event));
}

void StatsHarvester::SwapBuffers() {
  std::scoped_lock guard(m_lock);
  m_bufferSwitch = !m_bufferSwitch;
  m_collecting = m_bufferSwitch ? &m_first : &m_second;
  m_sending = m_bufferSwitch ? &m_second : &m_first;
}

bool StatsHarvester::PackSendingBatch(std::vector<BYTE>& out) {
  std::scoped_lock guard(m_lock);
  if (!PackStatsBatch(*m_sending, out)) return false;
  m_sending->clear();
  return true;
}
