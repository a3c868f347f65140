/*
 * Makes a memory stream, fills it with the caller's bytes and rewinds it so reading starts there;
 * a short write releases it.
 */
#include "platform/gdi/stream.h"

IStream* SHCreateMemStream(const BYTE* data, UINT size) {
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream) return nullptr;
  ULONG written = 0;
  if (data && size && (FAILED(stream->Write(data, size, &written)) || written != size)) {
    stream->Release();
    return nullptr;
  }
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}
