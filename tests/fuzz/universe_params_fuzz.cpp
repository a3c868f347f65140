// The universe configuration's named parameter sets, fed the texts a universe document carries
// (the document's reader belongs to the city scene): "[Set]" opens a set, "name=value" is one of
// its parameters, "@domain=flags" a quad override, "?text" a search typed by the user. Every
// lookup runs afterwards.
#include <cstdint>
#include <string>

#include "net/universe.h"
#include "platform/text/convert.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    (void)vekfuzz::WorkFolder();
    return true;
  }();
  (void)ready;
  const std::wstring text = plat::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  CUniverse universe;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const std::size_t equals = line.find(L'=');
    const std::wstring name = line.substr(0, equals);
    const std::wstring value = equals == std::wstring::npos ? std::wstring() : line.substr(equals + 1);
    if (line.front() == L'[') {
      universe.EndUniverseParams();
      universe.BeginUniverseParams(line.substr(1, line.find(L']') - 1).c_str());
    } else if (line.front() == L'@') {
      universe.AddQuadOverride(name.substr(1).c_str(), Vekra::ReadParamNumber(value.c_str()));
    } else if (line.front() == L'?') {
      CString query, message, url;
      bool isAdult = false;
      (void)universe.GetSearchChecker().MatchSearch(CString(line.substr(1)), query, message, url, isAdult, false);
      (void)universe.GetQuadOverrideFlags(line.c_str() + 1);
      CString found;
      (void)universe.GetUrlLookupParams().Lookup(line.c_str() + 1, found);
      (void)universe.GetGroupsParams().IsServerUrl(line.c_str() + 1);
    } else {
      universe.AddUniverseParam(name.c_str(), equals == std::wstring::npos ? nullptr : value.c_str());
    }
  }
  universe.EndUniverseParams();
  for (std::uint32_t id = 0; id <= 14; ++id) {
    (void)universe.GetGeneralParams().GetIntParam(id);
    (void)universe.GetGeneralParams().GetStringParam(id);
    (void)universe.GetImageUploadParams().GetIntParam(id);
  }
  for (int row = 0; row < 28; ++row) (void)universe.GetGroupsParams().GetIntParam(row);
  return 0;
}
