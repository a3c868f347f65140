/*
 * Puts the state back to its defaults and drops all records.
 */
#include "city/city_work_data.h"

void CCityWorkData::Reset() {
  m_state = CCityWorkState{};
  m_records.clear();
}
