/*
 * Moves the envelope fields to and from the stream and lets callers replace the payload. The
 * signed and encrypted records handle just their one extra block here, because the format treats
 * the base record separately.
 */
#include "serialization/envelope_messages.h"

#include <cstring>

#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"

void SecurityCppSerializable::WriteFields(CpsWriter& writer) const {
  writer.WriteByte(state);
  writer.WriteInt32(originalLength);
  writer.WriteBlock(payload);
}

// Must follow the order of WriteFields, since the stream carries no field names.
void SecurityCppSerializable::ReadFields(CpsReader& reader) {
  state = reader.ReadByte();
  originalLength = reader.ReadInt32();
  reader.ReadBlock(payload);
}

void SecurityCppSerializable::SetPayload(const void* bytes, LONG length) {
  // Frees the old payload first, so bytes must not point into it. state and originalLength are
  // left for the caller to update.
  payload.Reset();
  if (length <= 0) return;
  payload.data = std::make_unique<BYTE[]>(static_cast<std::size_t>(length));
  // Without bytes the block is present with length 0, and WriteBlock writes that as absent.
  if (!bytes) return;
  std::memcpy(payload.data.get(), bytes, static_cast<std::size_t>(length));
  payload.length = length;
}

VEK_CPS_NO_FIELDS(RawSecurityCppSerializable)

void SignedCppSerializable::WriteFields(CpsWriter& writer) const { writer.WriteBlock(signature); }
void SignedCppSerializable::ReadFields(CpsReader& reader) { reader.ReadBlock(signature); }

void EncryptedCppSerializable::WriteFields(CpsWriter& writer) const { writer.WriteBlock(keyBlock); }
void EncryptedCppSerializable::ReadFields(CpsReader& reader) { reader.ReadBlock(keyBlock); }
