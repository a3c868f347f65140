// The FFmpeg side shared by the video and the audio stream: opening an input with its protocol
// whitelist, the mapping of FFmpeg errors to result codes, and the two decoders.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/media/media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
#include <libavutil/mem.h>
}

namespace plat::media_detail {

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrCloser {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsCloser {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;

// Where a name points: a local file, an http/https URL, or something refused.
enum class InputKind { kFile, kUrl, kRefused };
// A name with a scheme ("x:" with a letter first and letters, digits, '+', '-' or '.' after it) is
// a URL; only http and https are taken. Anything else is a local path.
InputKind ClassifyInput(const std::wstring& name);

// Result code of a failed FFmpeg open or read.
HRESULT MapOpenError(int averror);

// Opens `name` (a path, or an http/https URL when `allowUrl`) and reads its stream information.
// `abort`, when set, breaks every blocking read. Network reads time out after 10 s.
[[nodiscard]] HRESULT OpenInput(const std::wstring& name, bool allowUrl, const std::atomic<bool>* abort,
                                FormatPtr& out);

// A stream's time in 100 ns units from the input's start.
LONGLONG StreamTime(const AVFormatContext* format, const AVStream* stream, std::int64_t pts);
// The input's duration in 100 ns units; 0 when unknown.
LONGLONG InputDuration(const AVFormatContext* format);

// Opens the decoder of a stream: VFW_E_UNSUPPORTED_STREAM when there is none, E_OUTOFMEMORY.
[[nodiscard]] HRESULT OpenDecoder(const AVStream* stream, CodecPtr& out);

// Turns decoded pictures into packed rows of width × 2 bytes in one of the renderer's formats:
// bottom-up for RGB565 and RGB555, top-down for YUY2.
class FrameConverter {
public:
  // False, with nothing converted, when the picture's size is not `width` × `height` or the
  // conversion fails.
  [[nodiscard]] bool Convert(const AVFrame* frame, LONG width, LONG height, VideoPixelFormat format);
  const std::vector<BYTE>& Picture() const { return m_picture; }

private:
  std::unique_ptr<SwsContext, SwsCloser> m_sws;
  std::unique_ptr<uint8_t, void (*)(void*)> m_scratch{nullptr, &av_free};
  std::size_t m_scratchSize = 0;
  std::vector<BYTE> m_picture;
};

// Decodes a sound track into the output's format (interleaved float stereo at kOutputRate).
class AudioTrack {
public:
  AudioTrack() = default;
  ~AudioTrack() { av_channel_layout_uninit(&m_inLayout); }
  AudioTrack(const AudioTrack&) = delete;
  AudioTrack& operator=(const AudioTrack&) = delete;
  [[nodiscard]] HRESULT Open(AVFormatContext* format, int streamIndex);
  int StreamIndex() const { return m_stream; }
  // Decodes `packet` (null: drain the decoder) and appends the resampled frames to `out`, each
  // with its start time. Frames that end before `skipUntil` are dropped. A packet the decoder
  // refuses is skipped (a lost bit of sound); false only for a failure of the resampler.
  bool Decode(const AVPacket* packet, LONGLONG skipUntil, std::vector<float>& out);
  void Flush();

private:
  AVFormatContext* m_format = nullptr;
  int m_stream = -1;
  CodecPtr m_codec;
  std::unique_ptr<SwrContext, SwrCloser> m_resampler;
  FramePtr m_frame;
  // What the resampler was set up for; a change of input format sets it up again.
  AVChannelLayout m_inLayout{};
  int m_inRate = 0;
  int m_inFormat = -1;
  std::vector<float> m_scratch;
};

}  // namespace plat::media_detail
