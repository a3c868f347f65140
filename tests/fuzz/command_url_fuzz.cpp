// Command URLs and room addresses come from pages, documents and the command line: parse any
// text as a command, test it as a room document and as a room address.
#include <cstddef>
#include <cstdint>

#include "controller/command_urls.h"
#include "controller/interface_comm_layer.h"
#include "core/url_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CString text(CStringA(reinterpret_cast<const char*>(data), static_cast<int>(size)));
  VekCommandData record;
  (void)ParseVekCommand(text, &record);
  CString document;
  (void)IsVekDocumentUrl(text, &document);
  CString address(text);
  StripFileUrlPrefix(address);
  if (CInterfaceCommunicationLayer::NormaliseRoomUrl(address)) (void)IsWellFormedUrl(address);
  return 0;
}
