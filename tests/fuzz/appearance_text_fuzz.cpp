// The appearance text comes from other clients: read any text into a record and write it back.
// Once written, the text must read and write again unchanged (a colour pair read with a sign
// may still change on the first round).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "avatars/avatar_choice_data.h"

namespace {

CString ReadAndWrite(const CString& text) {
  CAvatarChoiceData record;
  record.ParseAppearanceText(text);
  CString written;
  record.WriteAppearanceText(written);
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CString text(CStringA(reinterpret_cast<const char*>(data), static_cast<int>(size)));
  const CString settled = ReadAndWrite(ReadAndWrite(text));
  if (ReadAndWrite(settled) != settled) std::abort();
  return 0;
}
