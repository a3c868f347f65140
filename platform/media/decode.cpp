/*
 * Opens media inputs through FFmpeg and turns their packets into the sound and picture formats the
 * streams play. OpenInput yields a context whose blocking reads an atomic flag can break, and
 * OpenDecoder builds a decoder for one of its streams. AudioTrack then takes packets and appends
 * 48 kHz stereo floats, while FrameConverter takes decoded pictures and leaves packed rows in its
 * own buffer. Times are converted to 100 ns units counted from the input's start. Neither class
 * locks, so each object belongs to one thread at a time, and the format context must outlive the
 * track that reads from it.
 */
#include "platform/media/decode.h"

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <sys/stat.h>

#include "platform/fs/fs.h"
#include "platform/media/audio_output.h"
#include "platform/text/convert.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace plat::media_detail {

namespace {

// Containers of plain media. Playlist and pattern demuxers (hls, dash, concat, image sequences)
// are left out: their data names further files and URLs, which outside documents must not choose.
constexpr const char* kFormatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,flv,asf,mpeg,mpegts,mpegvideo,m4v,h264,hevc,mp3,aac,ogg,"
    "wav,w64,flac,aiff,amr,au,mp2";

// The largest picture the renderer takes; anything larger is refused before a buffer is made.
constexpr int kMaxDimension = 8192;

// Once per process: the TLS library's set-up before any thread opens an https URL.
void InitOnce() {
  static std::once_flag once;
  // A second caller waits here until the first has finished the set-up.
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    avformat_network_init();
  });
}

// The 16-bit formats are named little-endian, so the byte order of the rows does not depend on the
// host.
AVPixelFormat ToAv(VideoPixelFormat format) {
  switch (format) {
    case VideoPixelFormat::kYUY2:
      return AV_PIX_FMT_YUYV422;
    case VideoPixelFormat::kRGB555:
      return AV_PIX_FMT_RGB555LE;
    case VideoPixelFormat::kRGB565:
      break;
  }
  return AV_PIX_FMT_RGB565LE;
}

// FFmpeg polls this during blocking calls and gives up on a nonzero result. A null flag means no
// interruption.
int Interrupt(void* opaque) {
  const auto* abort = static_cast<const std::atomic<bool>*>(opaque);
  return abort && abort->load() ? 1 : 0;
}

}  // namespace

InputKind ClassifyInput(const std::wstring& name) {
  std::size_t i = 0;
  if (name.empty() || !std::iswalpha(name[0]) || name[0] > 0x7F) return InputKind::kFile;
  // The ASCII bound keeps letters that the locale's iswalnum accepts out of a scheme.
  while (i < name.size() && name[i] <= 0x7F &&
         (std::iswalnum(name[i]) || name[i] == L'+' || name[i] == L'-' || name[i] == L'.'))
    ++i;
  if (i == name.size() || name[i] != L':') return InputKind::kFile;
  std::wstring scheme = name.substr(0, i);
  for (auto& c : scheme) c = static_cast<wchar_t>(std::towlower(c));
  if ((scheme == L"http" || scheme == L"https") && name.compare(i, 3, L"://") == 0) return InputKind::kUrl;
  return InputKind::kRefused;
}

// Also maps read errors during playback. An abort and a missing file give the same code, so
// callers cannot tell them apart.
HRESULT MapOpenError(int averror) {
  switch (averror) {
    case AVERROR(ENOMEM):
      return E_OUTOFMEMORY;
    case AVERROR_INVALIDDATA:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_EOF:
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
    case AVERROR(EINVAL):  // a container off the whitelist
      return VFW_E_UNKNOWN_FILE_TYPE;
    default:
      // Missing files, refused connections, HTTP errors, time-outs, aborts.
      return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  }
}

// `out` is emptied first and filled only on success, so a failure leaves it null.
HRESULT OpenInput(const std::wstring& name, bool allowUrl, const std::atomic<bool>* abort, FormatPtr& out) {
  InitOnce();
  out.reset();
  const InputKind kind = ClassifyInput(name);
  if (kind == InputKind::kRefused || (kind == InputKind::kUrl && !allowUrl)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;

  std::string target;
  if (kind == InputKind::kFile) {
    const std::string path = plat::NativePath(name);
    struct stat st {};
    // Only regular files pass; opening a pipe could block, and a directory has no data to read.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    // The prefix keeps a ':' in the path from being read as a scheme.
    target = "file:" + path;
  } else {
    target = plat::WideToUtf8(name);
  }

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return E_OUTOFMEMORY;
  // Must be in place before the open, which already reads. `abort` has to live as long as the
  // context, unless the caller replaces the pointer as VideoStream::Open does.
  raw->interrupt_callback.callback = &Interrupt;
  raw->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(abort);

  AVDictionary* options = nullptr;
  // https runs over tls and tcp, so these are listed too; a local file gets no network protocol.
  av_dict_set(&options, "protocol_whitelist", kind == InputKind::kFile ? "file" : "http,https,tcp,tls", 0);
  av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
  av_dict_set(&options, "rw_timeout", "10000000", 0);  // microseconds
  // On failure avformat_open_input frees the context.
  int ret = avformat_open_input(&raw, target.c_str(), nullptr, &options);
  // Entries FFmpeg did not use are still in the dictionary, whether the open succeeded or not.
  av_dict_free(&options);
  if (ret < 0) return MapOpenError(ret);
  FormatPtr format(raw);
  ret = avformat_find_stream_info(format.get(), nullptr);
  if (ret < 0) return MapOpenError(ret);
  out = std::move(format);
  return S_OK;
}

// `pts` must be a real timestamp. With a 1/90000 time base, 180000 is 20,000,000 units; an input
// start of 1,400,000 µs takes off 14,000,000, leaving 0.6 s.
LONGLONG StreamTime(const AVFormatContext* format, const AVStream* stream, std::int64_t pts) {
  const LONGLONG t = av_rescale_q(pts, stream->time_base, AVRational{1, static_cast<int>(kMediaUnitsPerSecond)});
  const LONGLONG start = format->start_time == AV_NOPTS_VALUE
                             ? 0
                             : av_rescale_q(format->start_time, AV_TIME_BASE_Q,
                                            AVRational{1, static_cast<int>(kMediaUnitsPerSecond)});
  return t - start;
}

LONGLONG InputDuration(const AVFormatContext* format) {
  if (format->duration == AV_NOPTS_VALUE || format->duration <= 0) return 0;
  return av_rescale_q(format->duration, AV_TIME_BASE_Q, AVRational{1, static_cast<int>(kMediaUnitsPerSecond)});
}

HRESULT OpenDecoder(const AVStream* stream, CodecPtr& out) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return VFW_E_UNSUPPORTED_STREAM;
  // Checked before the decoder is allocated; Convert later computes its buffer sizes from
  // dimensions within this limit.
  if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
      (stream->codecpar->width <= 0 || stream->codecpar->height <= 0 || stream->codecpar->width > kMaxDimension ||
       stream->codecpar->height > kMaxDimension))
    return VFW_E_UNSUPPORTED_STREAM;
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context) return E_OUTOFMEMORY;
  int ret = avcodec_parameters_to_context(context.get(), stream->codecpar);
  if (ret < 0) return ret == AVERROR(ENOMEM) ? E_OUTOFMEMORY : VFW_E_UNSUPPORTED_STREAM;
  // Gives the decoder the unit of the packet timestamps, needed when it adjusts them for trimmed
  // samples.
  context->pkt_timebase = stream->time_base;
  // Decoding stays on the calling thread.
  context->thread_count = 1;
  ret = avcodec_open2(context.get(), codec, nullptr);
  if (ret < 0) return ret == AVERROR(ENOMEM) ? E_OUTOFMEMORY : VFW_E_UNSUPPORTED_STREAM;
  out = std::move(context);
  return S_OK;
}

bool FrameConverter::Convert(const AVFrame* frame, LONG width, LONG height, VideoPixelFormat pixelFormat) {
  // A stream can change its picture size midway; such a frame is refused, not scaled.
  if (frame->width != width || frame->height != height || frame->format < 0) return false;
  // The call takes over the old context and either returns it or frees it for a new one, hence
  // release() and not get().
  m_sws.reset(sws_getCachedContext(m_sws.release(), width, height, static_cast<AVPixelFormat>(frame->format), width,
                                   height, ToAv(pixelFormat), SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!m_sws) return false;
  // swscale writes whole pixel pairs on aligned rows; the sink gets packed rows of width × 2.
  const int stride = FFALIGN((width + 1) / 2 * 4, 64);
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) + 64;
  if (size > m_scratchSize) {
    m_scratch.reset(static_cast<uint8_t*>(av_malloc(size)));
    // The buffer only grows. After a failed allocation the size is 0, so the next call tries
    // again.
    m_scratchSize = m_scratch ? size : 0;
    if (!m_scratch) return false;
  }
  uint8_t* planes[4] = {m_scratch.get(), nullptr, nullptr, nullptr};
  int strides[4] = {stride, 0, 0, 0};
  if (sws_scale(m_sws.get(), frame->data, frame->linesize, 0, height, planes, strides) != height) return false;

  const std::size_t pitch = static_cast<std::size_t>(width) * 2;
  m_picture.resize(pitch * static_cast<std::size_t>(height));
  // Must agree with the `bottomUp` that VideoStream reports. With three rows, output 0, 1, 2 comes
  // from 2, 1, 0.
  const bool bottomUp = pixelFormat != VideoPixelFormat::kYUY2;
  for (LONG y = 0; y < height; ++y) {
    const LONG source = bottomUp ? height - 1 - y : y;
    std::memcpy(m_picture.data() + pitch * static_cast<std::size_t>(y),
                m_scratch.get() + static_cast<std::size_t>(stride) * static_cast<std::size_t>(source), pitch);
  }
  return true;
}

HRESULT AudioTrack::Open(AVFormatContext* format, int streamIndex) {
  // Borrowed, not owned. The resampler is built in Decode, once the first frame shows the real
  // input format.
  m_format = format;
  m_stream = streamIndex;
  HRESULT hr = OpenDecoder(format->streams[streamIndex], m_codec);
  if (FAILED(hr)) return hr;
  m_frame.reset(av_frame_alloc());
  if (!m_frame) return E_OUTOFMEMORY;
  return S_OK;
}

void AudioTrack::Flush() {
  // Also ends the drained state, so packets are accepted again after the end was reached.
  if (m_codec) avcodec_flush_buffers(m_codec.get());
  // Drops what the resampler holds back, so no sound of before the seek follows it.
  m_resampler.reset();
  av_channel_layout_uninit(&m_inLayout);
  m_inFormat = -1;
}

// Appends to `out` without clearing it. Frames are received until the decoder asks for more, which
// leaves it ready for the next packet.
bool AudioTrack::Decode(const AVPacket* packet, LONGLONG skipUntil, std::vector<float>& out) {
  if (!m_codec) return true;
  if (avcodec_send_packet(m_codec.get(), packet) < 0) return true;
  const AVStream* stream = m_format->streams[m_stream];
  for (;;) {
    const int ret = avcodec_receive_frame(m_codec.get(), m_frame.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) return true;  // a damaged packet: its sound is lost, the rest plays
    AVFrame* frame = m_frame.get();
    // Also guards the division by the sample rate below.
    if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) {
      av_frame_unref(frame);
      continue;
    }
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE && skipUntil > 0) {
      const LONGLONG start = StreamTime(m_format, stream, frame->best_effort_timestamp);
      const LONGLONG end = start + static_cast<LONGLONG>(frame->nb_samples) * kMediaUnitsPerSecond / frame->sample_rate;
      // Whole frames are dropped, never cut: 1024 samples at 48 kHz from 0 end at 213,333, so a
      // target of 200,000 keeps them all.
      if (end <= skipUntil) {
        av_frame_unref(frame);
        continue;
      }
    }
    if (!m_resampler || frame->sample_rate != m_inRate || frame->format != m_inFormat ||
        av_channel_layout_compare(&frame->ch_layout, &m_inLayout) != 0) {
      SwrContext* swr = nullptr;
      AVChannelLayout stereo{};
      av_channel_layout_default(&stereo, kOutputChannels);
      int err = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, kOutputRate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&stereo);
      if (err < 0 || swr_init(swr) < 0) {
        swr_free(&swr);
        av_frame_unref(frame);
        return false;
      }
      m_resampler.reset(swr);
      av_channel_layout_uninit(&m_inLayout);
      av_channel_layout_copy(&m_inLayout, &frame->ch_layout);
      m_inRate = frame->sample_rate;
      m_inFormat = frame->format;
    }
    // An upper bound that counts samples the resampler still holds; 1024 at 44.1 kHz become about
    // 1115 at 48 kHz.
    const int capacity = swr_get_out_samples(m_resampler.get(), frame->nb_samples);
    if (capacity < 0) {
      av_frame_unref(frame);
      return false;
    }
    m_scratch.resize(static_cast<std::size_t>(capacity) * kOutputChannels);
    auto* dst = reinterpret_cast<uint8_t*>(m_scratch.data());
    // Interleaved output needs just one plane pointer; `extended_data` also reaches planar
    // channels beyond the eighth.
    const int got = swr_convert(m_resampler.get(), &dst, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    av_frame_unref(frame);
    if (got < 0) return false;
    // Only the `got` frames written are appended; the rest of the scratch buffer is stale.
    out.insert(out.end(), m_scratch.begin(), m_scratch.begin() + static_cast<std::ptrdiff_t>(got) * kOutputChannels);
  }
}

}  // namespace plat::media_detail
