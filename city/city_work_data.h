// The data record of the city's loading worker: what it collected for the city being loaded and
// the state of that load.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/text/cstring.h"

// A record the worker owns in its first map; the worker's own record kinds derive from it.
class CCityWorkRecord {
public:
  virtual ~CCityWorkRecord() = default;
};

struct CCityWorkState {
  std::int32_t first = 2;
  std::array<std::int32_t, 14> counters{};
  std::array<std::int32_t, 3> modes{2, 2, 2};
};

class CCityWorkData {
public:
  CCityWorkData() { Reset(); }
  ~CCityWorkData() { Reset(); }
  CCityWorkData(const CCityWorkData&) = delete;
  CCityWorkData& operator=(const CCityWorkData&) = delete;

  // Back to the state of a load not yet started; the first map's records are deleted.
  void Reset();

  std::map<std::int32_t, std::unique_ptr<CCityWorkRecord>> m_records;
  std::map<std::int32_t, std::int32_t> m_values;
  CString m_text;
  void* m_first = nullptr;
  void* m_second = nullptr;
  CCityWorkState m_state;
};
