// The registration server's answer to a login, registration or reminder.
#include <cstdint>

#include "net/reg_server_xml.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    (void)vekfuzz::WorkFolder();
    return true;
  }();
  (void)ready;
  Vekra::CRegReply reply;
  CString error;
  (void)Vekra::CRegServerXMLParser::GetInstance()->Parse(data, size, reply, error);
  return 0;
}
