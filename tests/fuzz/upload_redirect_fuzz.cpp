// The reply of a screenshot upload: any bytes give false or an address that was inside the reply.
#include <cstdint>
#include <cstdlib>

#include "controller/controller_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CString address;
  if (ReadUploadRedirect(data, size, &address) && address.IsEmpty()) std::abort();
  return 0;
}
