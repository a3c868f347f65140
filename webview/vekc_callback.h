// What travels between the page-renderer client and its users: one page request, the result of
// a finished load, and the two-slot interface through which results and availability go upwards.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/base.h"
#include "platform/gdi/wingdi.h"

struct PageRequest {
  std::int32_t id = 0;  // the quad id; the host echoes it as the loading id
  std::wstring url;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t loadingTimeout = 0;  // ms
  std::uint32_t delay = 0;           // ms of quiet before the picture is taken
  std::uint32_t maxDelay = 0;        // ms
};

// Valid only during the completion call: the picture is deleted once the listeners return, so a
// listener that keeps it copies its bits.
struct PageResult {
  std::int32_t httpResponse = 0;
  HRESULT status = S_OK;
  HBITMAP picture = nullptr;
  std::int32_t loadingId = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

namespace Vekra {

class CVekcCallback {
public:
  virtual ~CVekcCallback() = default;
  virtual void OnPageLoaded(PageResult* result, PageRequest* request, int slotNumber) = 0;
  virtual void OnAvailabilityChanged(bool available) = 0;
};

}  // namespace Vekra
