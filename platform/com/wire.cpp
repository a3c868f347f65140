/*
 * Turns messages into length-prefixed little-endian frames and back. On the way in, FrameLength
 * checks the four header bytes, then DecodeMessage runs a Reader over the body and rejects it
 * unless each field fits and no byte is left. On the way out, EncodeFrame fills a Writer and
 * patches the length in last. ReadValue and WriteValue mirror each other, so a change to one
 * layout must be made in both. Descriptors of shared streams never enter the bytes; SharedMemoryOf
 * gives the places to attach or collect them.
 */
#include "platform/com/wire.h"

#include <unistd.h>

namespace plat::com::detail {

Descriptor::~Descriptor() {
  // A negative descriptor stands for none and is not closed.
  if (m_fd >= 0) ::close(m_fd);
}

namespace {

// Bounds-checked cursor over a body. Each read tests what is left before touching the bytes, so
// m_pos never passes the end. A failed compound read may already have consumed its first fields,
// so the caller must give up on the whole message.
class Reader {
public:
  explicit Reader(std::span<const BYTE> bytes) : m_bytes(bytes) {}
  std::size_t left() const { return m_bytes.size() - m_pos; }
  bool U8(std::uint8_t& v) {
    if (left() < 1) return false;
    v = m_bytes[m_pos++];
    return true;
  }
  bool U16(std::uint16_t& v) {
    if (left() < 2) return false;
    v = static_cast<std::uint16_t>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
    m_pos += 2;
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (left() < 4) return false;
    v = 0;
    // Starts at the highest byte so that each shift makes room for the next lower one: 78 56 34 12
    // yields 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | m_bytes[m_pos + static_cast<std::size_t>(i)];
    m_pos += 4;
    return true;
  }
  bool U64(std::uint64_t& v) {
    std::uint32_t lo = 0, hi = 0;
    if (!U32(lo) || !U32(hi)) return false;
    v = (static_cast<std::uint64_t>(hi) << 32) | lo;
    return true;
  }
  bool Guid(GUID& g) {
    std::uint32_t d1 = 0;
    std::uint16_t d2 = 0, d3 = 0;
    if (!U32(d1) || !U16(d2) || !U16(d3) || left() < 8) return false;
    g.Data1 = d1;
    g.Data2 = d2;
    g.Data3 = d3;
    for (int i = 0; i < 8; ++i) g.Data4[i] = m_bytes[m_pos++];
    return true;
  }
  bool Bytes(std::size_t n, std::vector<BYTE>& out) {
    if (left() < n) return false;
    out.assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
               m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
    m_pos += n;
    return true;
  }
  bool Units(std::size_t n, std::u16string& out) {
    // Dividing what is left, rather than doubling n, cannot overflow, and it runs before the
    // resize, so a huge count allocates nothing. With 5 bytes left, at most 2 units pass.
    if (n > left() / 2) return false;
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = static_cast<char16_t>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
      m_pos += 2;
    }
    return true;
  }

private:
  // A view only: the body must outlive the reader.
  std::span<const BYTE> m_bytes;
  std::size_t m_pos = 0;
};

class Writer {
public:
  void U8(std::uint8_t v) { m_out.push_back(v); }
  void U16(std::uint16_t v) {
    m_out.push_back(static_cast<BYTE>(v));
    m_out.push_back(static_cast<BYTE>(v >> 8));
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    m_out.insert(m_out.end(), g.Data4, g.Data4 + 8);
  }
  void Bytes(const std::vector<BYTE>& b) { m_out.insert(m_out.end(), b.begin(), b.end()); }
  std::vector<BYTE>& out() { return m_out; }

private:
  std::vector<BYTE> m_out;
};

bool ReadValue(Reader& r, WireValue& v) {
  std::uint8_t tag = 0;
  if (!r.U8(tag)) return false;
  // The cast accepts any byte; a tag without a case drops out of the switch to the final return
  // false.
  v.tag = static_cast<Tag>(tag);
  switch (v.tag) {
    case Tag::I4:
    case Tag::UI4: return r.U32(v.bits);
    case Tag::Bool: {
      std::uint16_t b = 0;
      if (!r.U16(b)) return false;
      // Zero-extended, so a VARIANT_TRUE of -1 arrives as 0xFFFF in bits, not 0xFFFFFFFF.
      v.bits = b;
      return true;
    }
    case Tag::Text: {
      std::uint32_t n = 0;
      return r.U32(n) && r.Units(n, v.text);
    }
    case Tag::Null:
    case Tag::Present: return true;
    case Tag::Object: return r.U8(v.owner) && v.owner <= 1 && r.U64(v.id) && r.Guid(v.iid);
    case Tag::Stream: {
      std::uint32_t n = 0;
      return r.U64(v.position) && r.U32(n) && r.Bytes(n, v.bytes);
    }
    // Leaves v.memory null; the descriptor has to be attached afterwards through SharedMemoryOf.
    case Tag::SharedStream: return r.U64(v.position) && r.U64(v.size);
  }
  return false;
}

void WriteValue(Writer& w, const WireValue& v) {
  w.U8(static_cast<std::uint8_t>(v.tag));
  switch (v.tag) {
    case Tag::I4:
    case Tag::UI4: w.U32(v.bits); break;
    case Tag::Bool: w.U16(static_cast<std::uint16_t>(v.bits)); break;
    case Tag::Text:
      w.U32(static_cast<std::uint32_t>(v.text.size()));
      for (char16_t c : v.text) w.U16(c);
      break;
    case Tag::Null:
    case Tag::Present: break;
    case Tag::Object:
      w.U8(v.owner);
      w.U64(v.id);
      w.Guid(v.iid);
      break;
    case Tag::Stream:
      w.U64(v.position);
      w.U32(static_cast<std::uint32_t>(v.bytes.size()));
      w.Bytes(v.bytes);
      break;
    case Tag::SharedStream:
      w.U64(v.position);
      w.U64(v.size);
      break;
  }
}

bool ReadValues(Reader& r, std::vector<WireValue>& values) {
  std::uint32_t count = 0;
  // Every value takes at least its tag byte.
  if (!r.U32(count) || count > kMaxValues || count > r.left()) return false;
  // The checks above hold this to kMaxValues elements, whatever count the sender claims.
  values.resize(count);
  for (WireValue& v : values)
    if (!ReadValue(r, v)) return false;
  return true;
}

}  // namespace

std::optional<Message> DecodeMessage(std::span<const BYTE> body) {
  if (body.size() > kMaxFrame) return std::nullopt;
  Reader r(body);
  Message m;
  std::uint8_t type = 0;
  if (!r.U8(type)) return std::nullopt;
  m.type = static_cast<MsgType>(type);
  // Stays false for a type without a case, which rejects the message.
  bool ok = false;
  switch (m.type) {
    case MsgType::Call: ok = r.U32(m.callId) && r.U64(m.objectId) && r.U32(m.slot) && ReadValues(r, m.values); break;
    case MsgType::Reply: {
      std::uint32_t hr = 0;
      ok = r.U32(m.callId) && r.U32(hr) && ReadValues(r, m.values);
      m.hr = static_cast<HRESULT>(hr);
      break;
    }
    case MsgType::Release: ok = r.U64(m.objectId) && r.U32(m.refs); break;
    case MsgType::Activate: ok = r.U32(m.callId) && r.Guid(m.clsid) && r.Guid(m.iid); break;
  }
  // Trailing bytes make the body malformed too, so both sides must agree on the exact layout.
  if (!ok || r.left() != 0) return std::nullopt;
  return m;
}

// The pointers lead into message.values and dangle once that vector is resized or destroyed. Their
// order is that of the values, which is how descriptors are matched to them.
std::vector<std::shared_ptr<const Descriptor>*> SharedMemoryOf(Message& message) {
  std::vector<std::shared_ptr<const Descriptor>*> out;
  for (WireValue& v : message.values)
    if (v.tag == Tag::SharedStream) out.push_back(&v.memory);
  return out;
}

std::vector<BYTE> EncodeFrame(const Message& m) {
  Writer w;
  // Holds the place of the length, unknown until the body is written.
  w.U32(0);
  w.U8(static_cast<std::uint8_t>(m.type));
  switch (m.type) {
    case MsgType::Call:
      w.U32(m.callId);
      w.U64(m.objectId);
      w.U32(m.slot);
      break;
    case MsgType::Reply:
      w.U32(m.callId);
      w.U32(static_cast<std::uint32_t>(m.hr));
      break;
    case MsgType::Release:
      w.U64(m.objectId);
      w.U32(m.refs);
      break;
    case MsgType::Activate:
      w.U32(m.callId);
      w.Guid(m.clsid);
      w.Guid(m.iid);
      break;
  }
  if (m.type == MsgType::Call || m.type == MsgType::Reply) {
    w.U32(static_cast<std::uint32_t>(m.values.size()));
    for (const WireValue& v : m.values) WriteValue(w, v);
  }
  std::vector<BYTE>& out = w.out();
  // The length leaves out its own four bytes. A Release body is 1 + 8 + 4 = 13 bytes, so the frame
  // has 17 and starts 0D 00 00 00.
  const auto length = static_cast<std::uint32_t>(out.size() - 4);
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<BYTE>(length >> (8 * i));
  // out is a reference, so without the move the whole frame would be copied.
  return std::move(out);
}

std::optional<std::uint32_t> FrameLength(std::span<const BYTE, 4> h) {
  // Widened before shifting, because a BYTE promotes to int and a top byte of 0x80 or more would
  // reach its sign bit.
  const std::uint32_t n = static_cast<std::uint32_t>(h[0]) | (static_cast<std::uint32_t>(h[1]) << 8) |
                          (static_cast<std::uint32_t>(h[2]) << 16) | (static_cast<std::uint32_t>(h[3]) << 24);
  if (n == 0 || n > kMaxFrame) return std::nullopt;
  return n;
}

}  // namespace plat::com::detail
