// The local-server wire format (ours): frames of a little-endian uint32 length and a body; the
// length is checked against kMaxFrame before anything is allocated. A body is one message:
//   Call      01 callId:u32 objectId:u64 slot:u32 count:u32 value*
//   Reply     02 callId:u32 hr:i32 count:u32 value*
//   Release   03 objectId:u64 refs:u32
//   Activate  04 callId:u32 clsid:guid iid:guid
// Values carry a tag: 01 int32, 02 uint32, 03 int16 (VARIANT_BOOL), 04 text (count:u32 then
// count UTF-16LE units), 05 null, 06 object (owner:u8 0 = the sender's, 1 = the receiver's;
// id:u64; iid:guid), 07 stream (position:u64 size:u32 bytes), 08 an out-pointer is present,
// 09 shared stream (position:u64 size:u64; its memory is a descriptor sent beside the frame, one
// per such value in order).
// A GUID is Data1:u32 Data2:u16 Data3:u16 Data4[8]. Anything else is malformed and closes the
// connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/base.h"

namespace plat::com::detail {

inline constexpr std::uint32_t kMaxFrame = 64u << 20;
inline constexpr std::uint32_t kMaxValues = 64;

enum class MsgType : std::uint8_t { Call = 1, Reply = 2, Release = 3, Activate = 4 };
enum class Tag : std::uint8_t {
  I4 = 1,
  UI4 = 2,
  Bool = 3,
  Text = 4,
  Null = 5,
  Object = 6,
  Stream = 7,
  Present = 8,
  SharedStream = 9
};

// A descriptor travelling beside a frame, closed with its last holder.
class Descriptor {
public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return m_fd; }

private:
  int m_fd;
};

struct WireValue {
  Tag tag = Tag::Null;
  std::uint32_t bits = 0;  // I4, UI4, Bool
  std::u16string text;
  std::uint8_t owner = 0;  // Object
  std::uint64_t id = 0;
  GUID iid{};
  std::uint64_t position = 0;  // Stream, SharedStream
  std::vector<BYTE> bytes;
  std::uint64_t size = 0;  // SharedStream
  std::shared_ptr<const Descriptor> memory;
};

struct Message {
  MsgType type = MsgType::Call;
  std::uint32_t callId = 0;
  std::uint64_t objectId = 0;
  std::uint32_t slot = 0;
  HRESULT hr = 0;
  std::uint32_t refs = 0;
  GUID clsid{};
  GUID iid{};
  std::vector<WireValue> values;
};

// The body of one frame; empty for a malformed body (unknown type or tag, a count or length beyond
// what remains or the caps, bytes left over).
std::optional<Message> DecodeMessage(std::span<const BYTE> body);
// The shared streams' descriptors of a message, in wire order (null where none is attached yet).
std::vector<std::shared_ptr<const Descriptor>*> SharedMemoryOf(Message& message);
// The whole frame, length prefix included.
std::vector<BYTE> EncodeFrame(const Message& message);
// The body length of a frame header; empty when 0 or above kMaxFrame.
std::optional<std::uint32_t> FrameLength(std::span<const BYTE, 4> header);

}  // namespace plat::com::detail
