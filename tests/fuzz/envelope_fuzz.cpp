// Envelope unwrapping under the test key: first with the demand of signed and encrypted layers
// (resources, keyed summaries), then with none (statistics), which lets the inner reader see
// whatever a forged raw envelope holds.
#include <cstdint>
#include <memory>

#include "platform/text/convert.h"
#include "serialization/connection_manager_wrapper.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool keyed = [] {
    CpsSetPublicKey(plat::Utf8ToWide(vekfuzz::TestKeyText()));
    return true;
  }();
  (void)keyed;
  const auto length = static_cast<unsigned>(size);
  (void)CpsEnvelopeSize(data, length);
  for (CpsSecurityFlags demanded : {CpsSecurityEncrypted | CpsSecuritySigned, CpsSecurityFlags{0}}) {
    unsigned used = 0;
    std::unique_ptr<CppSerializable> object = CpsBytesToObject(data, length, &used, demanded);
    if (object && used > length) __builtin_trap();
  }
  return 0;
}
