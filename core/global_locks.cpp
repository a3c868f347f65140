/*
 * Sets the flag, or reads and clears it in one step, under kFlag's lock.
 */
#include "core/global_locks.h"

void CGlobalLocks::SetFlag(bool value) {
  CSingleLock lock(&m_sections[kFlag], TRUE);
  m_flag = value;
}

bool CGlobalLocks::TakeFlag() {
  CSingleLock lock(&m_sections[kFlag], TRUE);
  const bool old = m_flag;
  m_flag = false;
  return old;
}
