// The envelope records that wrap every object on the wire: raw, signed and encrypted, over the
// shared base that holds the payload. The wrapping and unwrapping itself is done by
// ConnectionManagerWrapper (connection_manager_wrapper.h).
#pragma once

#include "serialization/cps_serializable.h"

class SecurityCppSerializable : public CppSerializable {
  VEK_CPS_CLASS(SecurityCppSerializable, 56, CppSerializable);
  // Values of state; on reading, anything but kStored counts as compressed.
  static constexpr BYTE kStored = 0;
  static constexpr BYTE kCompressed = 2;

  BYTE state = kStored;
  // The payload's length before compression.
  LONG originalLength = 0;
  // The serialized inner object; compressed when state says so, encrypted in an encrypted
  // envelope.
  CpsByteBlock payload;

  // Replaces the payload. A length of 0 leaves no block; without bytes the block is allocated
  // but keeps the length 0.
  void SetPayload(const void* bytes, LONG length);
};

class RawSecurityCppSerializable : public SecurityCppSerializable {
  VEK_CPS_CLASS(RawSecurityCppSerializable, 64, SecurityCppSerializable);
};

class SignedCppSerializable : public SecurityCppSerializable {
  VEK_CPS_CLASS(SignedCppSerializable, 53, SecurityCppSerializable);
  // RSASSA-PKCS1-v1_5 with SHA-1 over the payload bytes exactly as they stand.
  CpsByteBlock signature;
};

class EncryptedCppSerializable : public SecurityCppSerializable {
  VEK_CPS_CLASS(EncryptedCppSerializable, 55, SecurityCppSerializable);
  // The receiver finds the Blowfish key inside this block (CpsSecurityContext::Decrypt).
  CpsByteBlock keyBlock;
};
