// The engine's remote-protocol messages come from another process: decode one, translate it as
// the engine's notification, and decode a screenshot's picture when the answer carries one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gecko/bidi_message.h"
#include "platform/gecko/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  plat::gecko::BidiMessage message;
  std::string why;
  if (!plat::gecko::DecodeBidiMessage(text, message, why)) return 0;
  (void)plat::gecko::TranslateBidiEvent(message);
  const std::string picture = plat::gecko::JsonString(message.body, "data");
  std::string png;
  if (!picture.empty() && picture.size() <= plat::gecko::MaxEncodedPictureBytes(16, 16) &&
      plat::gecko::DecodeBase64(picture, png)) {
    plat::gecko::Picture decoded;
    (void)plat::gecko::DecodePng(png, 16, 16, decoded, why);
  }
  return 0;
}
