// A message from a renderer's segment, as its reader hands it over: byte 0 is the type, byte 1
// bit 0 places the rest of the input at the image trailer (zeros before it), otherwise the rest
// is the whole payload.
#include <cstdint>
#include <cstring>

#include "webview/ipc_client.h"
#include "webview/thread_context.h"

namespace {

class Reader final : public ClientImagesUpdateListener {
public:
  void DoUpdateImages(const unsigned char* payload, std::size_t length) override {
    // The listener reads the trailer and the picture area in front of it.
    std::int32_t id = 0;
    std::memcpy(&id, payload + RenderedImageInfo::kImageId, 4);
    sum += std::int64_t{id} + payload[0] + payload[length - 1];
  }
  std::int64_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ThreadContext context;
  static Reader reader;
  static LumoIPCClient* client = [] {
    auto* made = new LumoIPCClient(context, nullptr);
    made->createServerDetails(2);
    made->setImageListener(&reader);
    return made;
  }();
  if (size < 2) return 0;
  ShmemContents message;
  message.type = data[0];
  if (data[1] & 1) {
    message.payload.assign(RenderedImageInfo::kSourceIndex, 0);
    message.payload.insert(message.payload.end(), data + 2, data + size);
  } else {
    message.payload.assign(data + 2, data + size);
  }
  message.contentLength = static_cast<std::int32_t>(message.payload.size());
  client->onMessage(&message);
  return 0;
}
