// Resource-set files, read whole and as resources only.
#include <cstdint>
#include <memory>
#include <string>

#include "net/res_utils.h"
#include "platform/text/convert.h"
#include "tests/fuzz/fuzz_support.h"

// Writes the input to a file and loads it twice, first with resourcesOnly off and then on, each
// time into a fresh ResUtils. GetHeader follows whatever Load returned, and neither result is
// checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring path = plat::Utf8ToWide(vekfuzz::WriteInput("set.res", data, size).string());
  for (bool resourcesOnly : {false, true}) {
    ResUtils set;
    LONG contentId = 0;
    std::size_t count = 0;
    (void)set.Load(path, [&](std::unique_ptr<CompleteResourceCPS> resource) { count += resource != nullptr; },
                   contentId, resourcesOnly);
    LONG headerId = 0;
    ResourceTypeSet setId{};
    (void)set.GetHeader(headerId, setId);
  }
  return 0;
}
