// A thumbnail cache file of any bytes: validated, its header read and its thumbnails applied to
// a few loaded items. The store keeps nothing, so the run measures the reader alone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "city/skin_table.h"
#include "city/thumbnail.h"
#include "platform/ui/answerer.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class NullThumbnailTextures : public CThumbnailTextures {
public:
  bool IsEmpty() override { return true; }
  bool Has(int quadId) override { return quadId == 2; }
  bool Save(int, std::vector<BYTE>&) override { return false; }
  bool Create(int, const BYTE* data, std::size_t length, int, bool) override { return length > 0 && data[0] != 0; }
};

// Error boxes of damaged files are answered at once and not kept.
class QuietThumbnailAnswerer : public plat::Answerer {
public:
  int AnswerBox(const plat::MessageBoxRequest&) override { return IDOK; }
  plat::DialogAnswer AnswerDialog(const plat::DialogRequest&) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    for (int id : {1, 2, 3}) CSkinTable::GetInstance()->Add(id);
    plat::SetAnswerer(std::make_shared<QuietThumbnailAnswerer>());
    return true;
  }();
  (void)ready;
  const auto path = vekfuzz::WriteInput("thumbnails_1.ctp", data, size).wstring();
  CThumbnailFileHeader header;
  (void)ReadThumbnailHeader(path, header);
  NullThumbnailTextures textures;
  (void)ReadThumbnailFile(textures, path);
  return 0;
}
