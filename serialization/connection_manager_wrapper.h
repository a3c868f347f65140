// Wrapping objects into envelopes for sending, and unwrapping received envelopes layer by layer
// (encrypted, signed, compressed) until a plain object remains, with the layers the caller
// demands checked. The servers' public key is not built in: the caller installs the key text
// that belongs to each request (CpsSetPublicKey) before it parses the reply.
//
//   BYTE* bytes = nullptr;
//   unsigned n = CpsObjectToBytes(&request, &bytes, true);   // delete[] bytes when done
//   CpsSetPublicKey(keyText);
//   auto reply = CpsBytesToObject(data, size, &used, CpsSecuritySigned | CpsSecurityEncrypted);
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "core/singleton.h"
#include "platform/nspr/lock.h"
#include "serialization/cps_security_context.h"
#include "serialization/envelope_messages.h"
#include "serialization/socket.h"

// The envelope layers a caller demands, and the layers met while unwrapping.
using CpsSecurityFlags = LONG;
inline constexpr CpsSecurityFlags CpsSecurityEncrypted = 1;
inline constexpr CpsSecurityFlags CpsSecuritySigned = 2;

// A demanded layer was missing.
class InsufficientSecurityException : public std::exception {
public:
  InsufficientSecurityException(bool notSigned, bool notEncrypted);
  ~InsufficientSecurityException() override;
  const char* what() const noexcept override { return m_text.c_str(); }

  bool notSigned;
  bool notEncrypted;

private:
  std::string m_text;
};

class ConnectionManagerWrapper : public LumoSingleton<ConnectionManagerWrapper> {
public:
  ConnectionManagerWrapper();
  ~ConnectionManagerWrapper() override;
  ConnectionManagerWrapper(const ConnectionManagerWrapper&) = delete;
  ConnectionManagerWrapper& operator=(const ConnectionManagerWrapper&) = delete;

  // The object's serialization ('{' for none).
  std::unique_ptr<BYTE[]> ObjectToBytes(const CppSerializable* object, LONG& length) const;

  // The object's serialization in a raw envelope, compressed when asked; null for no object.
  // When compression fails the envelope carries the serialization as it is.
  std::unique_ptr<RawSecurityCppSerializable> WrapRaw(const CppSerializable* object, bool compress) const;

  // zlib level 1. False when not asked or when zlib fails; the payload is then left as it was.
  static bool CompressPayload(SecurityCppSerializable& envelope, bool compress);

  // Reads one object from the stream and unwraps it. Null when a layer fails its check (bad
  // signature, no plaintext, failed inflation) or nothing was found; InsufficientSecurityException
  // when a demanded layer never appeared, even if unwrapping failed. A signed or encrypted layer
  // with no key installed raises std::exception; errors of the format, the streams and the
  // cipher pass out.
  std::unique_ptr<CppSerializable> ReadSecure(SocketInterface* stream, CpsSecurityFlags demanded);

  // Builds a context from the key text and installs it; the installed context stays when it was
  // built from the same text (the resource manager installs its request's key for every chunk).
  void SetPublicKey(const std::string& keyText);
  // Installs the context, destroying the one before it.
  void SetSecurityContext(std::unique_ptr<CpsSecurityContext> context);

private:
  // Checks and opens one envelope in place; false when the unwrapping fails here.
  bool Open(SecurityCppSerializable& envelope, CpsSecurityFlags& seen);

  // Guards every use and replacement of the context, so that a key change never meets a check
  // in progress.
  RCLock m_lock;
  std::unique_ptr<CpsSecurityContext> m_context;
  // The text m_context was built from; empty for a context installed as such.
  std::string m_contextKeyText;
};

// The object in a raw envelope, compressed when asked, as a new[] block of exactly the returned
// length, handed to *bytes; the caller frees it with delete[]. 0 and nothing handed out for no
// object or no place.
unsigned CpsObjectToBytes(const CppSerializable* object, BYTE** bytes, bool compress);

// The object unwrapped from the envelope at the start of the bytes, or null on any error. On
// success *consumed (when given) receives the bytes the outermost object took, so the caller can
// move on to the next one.
std::unique_ptr<CppSerializable> CpsBytesToObject(const BYTE* bytes, unsigned length, unsigned* consumed,
                                                  CpsSecurityFlags demanded);

// Installs the servers' public key (hexadecimal DER SubjectPublicKeyInfo) for the next unwraps.
void CpsSetPublicKey(const std::wstring& keyText);

// The whole size of the raw or encrypted envelope at the start of the bytes, so that a receiver
// can tell whether it has arrived; 0 for fewer than 17 bytes and for any other kind of record,
// signed envelopes included.
unsigned CpsEnvelopeSize(const BYTE* bytes, unsigned length);
