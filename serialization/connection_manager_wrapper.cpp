/*
 * Turns objects into enveloped bytes and back. On the way out an object is serialized into a raw
 * envelope's payload, optionally compressed, and the envelope is then serialized itself. On the
 * way in ReadSecure repeats one step per layer: Open decrypts or verifies and then inflates, and
 * ReadPayload parses the next object out of the payload. The layers met are collected as bits and
 * compared with the caller's demand at the end. The one security context is shared through the
 * singleton, so the key must be installed before a reply is parsed.
 */
#include "serialization/connection_manager_wrapper.h"

#include <zlib.h>

#include <new>

#include "platform/text/convert.h"
#include "serialization/buffer_socket.h"
#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"

namespace {

// Everything written to the stream, from its start.
std::unique_ptr<BYTE[]> TakeAll(BufferSocket& stream, LONG& length) {
  // The length is set even when the allocation fails; a null result, not a zero length, marks the
  // failure.
  length = stream.Size();
  std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[static_cast<std::size_t>(length)]);
  if (!bytes) return nullptr;
  stream.Seek(0);
  stream.Read(bytes.get(), length);
  return bytes;
}

// Inflates a compressed payload in place. The announced length is checked first, so that a
// hostile envelope cannot make us allocate more than a payload can ever be parsed from.
bool Inflate(SecurityCppSerializable& envelope) {
  if (envelope.state == SecurityCppSerializable::kStored) return true;
  const LONG expected = envelope.originalLength;
  if (expected < 0 || expected > BufferSocket::kCapacity) return false;
  // Not zeroed: a few forged bytes must not cost a pass over 16 MB; only what zlib writes is used.
  auto out = std::make_unique_for_overwrite<BYTE[]>(static_cast<std::size_t>(expected));
  // In: the room in the buffer; out: the bytes written. Data longer than announced makes zlib fail
  // for lack of room, and shorter data fails the comparison with the expected length, so only an
  // exact match passes.
  uLongf produced = static_cast<uLongf>(expected);
  static const Bytef kNone = 0;
  const CpsByteBlock& in = envelope.payload;
  const Bytef* source = in.IsPresent() && in.length > 0 ? in.data.get() : &kNone;
  const uLong sourceLength = in.IsPresent() && in.length > 0 ? static_cast<uLong>(in.length) : 0;
  if (uncompress(out.get(), &produced, source, sourceLength) != Z_OK || produced != static_cast<uLongf>(expected))
    return false;
  // The compressed bytes are given up only after inflation succeeded; on the failure paths above
  // the envelope is unchanged.
  envelope.payload.Reset();
  if (expected > 0) {
    envelope.payload.data = std::move(out);
    envelope.payload.length = expected;
  }
  // A second call on this envelope now returns at once instead of inflating plain data.
  envelope.state = SecurityCppSerializable::kStored;
  return true;
}

// The object serialized in the envelope's payload; bytes after it are ignored.
std::unique_ptr<CppSerializable> ReadPayload(const SecurityCppSerializable& envelope) {
  BufferSocket stream;
  if (envelope.payload.IsPresent() && envelope.payload.length > 0)
    stream.Write(envelope.payload.data.get(), envelope.payload.length);
  stream.Seek(0);
  CpsReader reader(&stream);
  return std::unique_ptr<CppSerializable>(reader.ReadObject());
}

// Extra layers are accepted; only missing ones throw. With demanded 3 and seen 1, notSigned is
// true and notEncrypted false.
void CheckDemanded(CpsSecurityFlags demanded, CpsSecurityFlags seen) {
  const bool notSigned = (demanded & CpsSecuritySigned) && !(seen & CpsSecuritySigned);
  const bool notEncrypted = (demanded & CpsSecurityEncrypted) && !(seen & CpsSecurityEncrypted);
  if (notSigned || notEncrypted) throw InsufficientSecurityException(notSigned, notEncrypted);
}

// Put together byte by byte, so neither alignment nor the host's byte order matters: 10 27 00 00
// gives 10000. The shifts are done unsigned because a high top byte would not fit a signed value.
LONG ReadLittleInt32(const BYTE* bytes) {
  return static_cast<LONG>(static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8 |
                           static_cast<ULONG>(bytes[2]) << 16 | static_cast<ULONG>(bytes[3]) << 24);
}

}  // namespace

InsufficientSecurityException::InsufficientSecurityException(bool notSigned, bool notEncrypted)
    : notSigned(notSigned), notEncrypted(notEncrypted) {
  if (notSigned) m_text += ":( not signed):";
  if (notEncrypted) m_text += ":( not encrypted):";
}

InsufficientSecurityException::~InsufficientSecurityException() = default;

ConnectionManagerWrapper::ConnectionManagerWrapper() = default;

ConnectionManagerWrapper::~ConnectionManagerWrapper() {
  RCEnter guard(&m_lock);
  m_context.reset();
}

std::unique_ptr<BYTE[]> ConnectionManagerWrapper::ObjectToBytes(const CppSerializable* object, LONG& length) const {
  BufferSocket stream;
  CpsWriter writer(&stream);
  writer.WriteObject(object);
  auto bytes = TakeAll(stream, length);
  if (!bytes) throw std::bad_alloc();
  return bytes;
}

std::unique_ptr<RawSecurityCppSerializable> ConnectionManagerWrapper::WrapRaw(const CppSerializable* object,
                                                                              bool compress) const {
  if (!object) return nullptr;
  BufferSocket stream;
  CpsWriter writer(&stream);
  writer.WriteObject(object);
  auto envelope = std::make_unique<RawSecurityCppSerializable>();
  LONG length = 0;
  if (auto bytes = TakeAll(stream, length); bytes && length > 0) {
    envelope->payload.data = std::move(bytes);
    envelope->payload.length = length;
  }
  CompressPayload(*envelope, compress);
  return envelope;
}

bool ConnectionManagerWrapper::CompressPayload(SecurityCppSerializable& envelope, bool compress) {
  if (!compress) return false;
  const CpsByteBlock& in = envelope.payload;
  const uLong inLength = in.IsPresent() && in.length > 0 ? static_cast<uLong>(in.length) : 0;
  // This stays set if compression fails below, which does no harm: the state is then not changed
  // to compressed, and Inflate ignores the length of a stored payload.
  envelope.originalLength = static_cast<LONG>(inLength);
  // The worst-case size for this input, so compress2 cannot run out of room; it replaces outLength
  // with the size really used.
  uLongf outLength = compressBound(inLength);
  std::unique_ptr<Bytef[]> out(new (std::nothrow) Bytef[outLength]);
  if (!out) return false;
  static const Bytef kNone = 0;
  if (compress2(out.get(), &outLength, inLength > 0 ? in.data.get() : &kNone, inLength, 1) != Z_OK) return false;
  envelope.SetPayload(out.get(), static_cast<LONG>(outLength));
  envelope.state = SecurityCppSerializable::kCompressed;
  return true;
}

// The layer's bit is set before its check, so a layer that is present but fails counts as seen.
// ReadSecure can then return null for a bad signature instead of reporting the signature as
// missing. An envelope that is neither encrypted, signed nor raw is refused.
bool ConnectionManagerWrapper::Open(SecurityCppSerializable& envelope, CpsSecurityFlags& seen) {
  if (auto* encrypted = dynamic_cast<EncryptedCppSerializable*>(&envelope)) {
    // Held by a guard: a cipher error must not leave the lock taken for every later unwrap.
    RCEnter guard(&m_lock);
    seen |= CpsSecurityEncrypted;
    if (!m_context) throw std::exception();
    if (!m_context->Decrypt(*encrypted)) return false;
  } else if (auto* signedEnvelope = dynamic_cast<SignedCppSerializable*>(&envelope)) {
    RCEnter guard(&m_lock);
    seen |= CpsSecuritySigned;
    if (!m_context) throw std::exception();
    if (!m_context->Verify(*signedEnvelope)) return false;
  } else if (!dynamic_cast<RawSecurityCppSerializable*>(&envelope)) {
    return false;
  }
  // The lock is already released here: inflating touches only the envelope, not the shared
  // context.
  return Inflate(envelope);
}

std::unique_ptr<CppSerializable> ConnectionManagerWrapper::ReadSecure(SocketInterface* stream,
                                                                      CpsSecurityFlags demanded) {
  // Bits, not a count: two encrypted layers must not pass for a signed one.
  CpsSecurityFlags seen = 0;
  CpsReader reader(stream);
  std::unique_ptr<CppSerializable> current(reader.ReadObject());
  // Each pass removes one layer. For an encrypted envelope holding a signed one that holds a plain
  // object, seen goes from 0 to 1 to 3, and the third pass returns the object if the demand is
  // met.
  while (current) {
    auto* envelope = dynamic_cast<SecurityCppSerializable*>(current.get());
    if (!envelope) {
      CheckDemanded(demanded, seen);
      return current;
    }
    if (!Open(*envelope, seen)) break;
    // The inner object is parsed completely before the assignment destroys the envelope whose
    // payload it came from.
    current = ReadPayload(*envelope);
  }
  // Reached when a layer failed or a null object was read. If encryption fails while a signature
  // is also demanded, the signed bit is still missing and this throws instead of returning null.
  current.reset();
  CheckDemanded(demanded, seen);
  return nullptr;
}

void ConnectionManagerWrapper::SetPublicKey(const std::string& keyText) {
  RCEnter guard(&m_lock);
  // An empty text never counts as a match, because an empty m_contextKeyText also marks a context
  // installed through SetSecurityContext.
  if (m_context && !keyText.empty() && keyText == m_contextKeyText) return;
  // Built before the text is recorded: if the constructor throws, the old context and its text
  // both stay and still belong together.
  m_context = std::make_unique<CpsSecurityContext>(keyText);
  m_contextKeyText = keyText;
}

void ConnectionManagerWrapper::SetSecurityContext(std::unique_ptr<CpsSecurityContext> context) {
  RCEnter guard(&m_lock);
  m_context = std::move(context);
  m_contextKeyText.clear();
}

unsigned CpsObjectToBytes(const CppSerializable* object, BYTE** bytes, bool compress) {
  if (!object || !bytes) return 0;
  ConnectionManagerWrapper* wrapper = ConnectionManagerWrapper::GetInstance();
  // Two serializations follow: the object into the envelope's payload, then the envelope as a
  // record of its own.
  auto envelope = wrapper->WrapRaw(object, compress);
  LONG length = 0;
  *bytes = wrapper->ObjectToBytes(envelope.get(), length).release();
  return static_cast<unsigned>(length);
}

std::unique_ptr<CppSerializable> CpsBytesToObject(const BYTE* bytes, unsigned length, unsigned* consumed,
                                                  CpsSecurityFlags demanded) {
  // The length is compared while unsigned, so a huge value cannot turn into a negative count in
  // the cast below. The limit is what one BufferSocket holds, 4096 * 4000 = 16384000 bytes.
  if (!bytes || length == 0 || length > static_cast<unsigned>(BufferSocket::kCapacity)) return nullptr;
  try {
    BufferSocket stream;
    stream.Write(bytes, static_cast<LONG>(length));
    stream.Seek(0);
    auto object = ConnectionManagerWrapper::GetInstance()->ReadSecure(&stream, demanded);
    // Inner layers are parsed from streams of their own, so this position covers the outermost
    // record only.
    if (object && consumed) *consumed = static_cast<unsigned>(stream.Position());
    return object;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void CpsSetPublicKey(const std::wstring& keyText) {
  ConnectionManagerWrapper::GetInstance()->SetPublicKey(plat::WideToUtf8(keyText));
}

unsigned CpsEnvelopeSize(const BYTE* bytes, unsigned length) {
  if (!bytes || length < 17) return 0;
  // The payload length of the envelope's base record: tag, 0x38, state, originalLength, 'z'.
  const auto payloadLength = static_cast<unsigned>(ReadLittleInt32(bytes + 8));
  // An encrypted envelope adds its key block: 'z', its length and 127 bytes.
  if (bytes[0] == EncryptedCppSerializable::kTag) return payloadLength + 144;
  // With a payload length of 100, a raw envelope takes 112 bytes and an encrypted one 244: the
  // same 12 bytes plus 1 + 4 + 127 for the key block.
  if (bytes[0] == RawSecurityCppSerializable::kTag) return payloadLength + 12;
  return 0;
}
