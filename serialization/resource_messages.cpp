/*
 * Defines the wire layout of the resource records and server replies as matching pairs of
 * WriteFields and ReadFields. The stream holds no field names, so the order and width of the calls
 * are the format: a change on one side alone shifts every later field. Replies with a common
 * layout share template helpers, and the two city replies share the entry helpers. The functions
 * check no values themselves; length and count errors come from CpsReader and CpsWriter as
 * exceptions.
 */
#include "serialization/resource_messages.h"

#include <cstring>
#include <new>

#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"

namespace {

// An entry takes 8 + 1 + 4 = 13 bytes. The number of entries is not written, so both sides must
// already agree on it.
void WriteEntries(CpsWriter& writer, const CityReplyEntry* entries, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    writer.WriteInt64(entries[i].entryValue);
    writer.WriteBool(entries[i].entryFlag);
    writer.WriteInt32(entries[i].entryCount);
  }
}

// Overwrites existing entries in place and never adds any. If the stream fails midway, the earlier
// entries already hold new values.
void ReadEntries(CpsReader& reader, CityReplyEntry* entries, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    entries[i].entryValue = reader.ReadInt64();
    entries[i].entryFlag = reader.ReadBool();
    entries[i].entryCount = reader.ReadInt32();
  }
}

}  // namespace

// ---- resource request and replies ----

void RequestedResourceCPS::WriteFields(CpsWriter& writer) const {
  // With both arrays absent the fields take 78 bytes: nine 32-bit and five 64-bit numbers, and one
  // '{' for each array.
  writer.WriteInt32(version);
  writer.WriteInt32(cacheSet);
  writer.WriteInt32(language);
  writer.WriteInt64(requestTime);
  writer.WriteInt64(browserId);
  writer.WriteInt64(sessionId);
  writer.WriteInt32(userId);
  writer.WriteInt32(sequence);
  writer.WriteInt32(identify);
  // An empty array is written like an absent one, so the receiver cannot tell the two apart.
  writer.WriteArray(types);
  writer.WriteArray(timestamps);
  writer.WriteInt32(value12);
  writer.WriteInt32(value13);
  writer.WriteInt64(value14);
  writer.WriteInt32(value15);
  writer.WriteInt64(value16);
}

void RequestedResourceCPS::ReadFields(CpsReader& reader) {
  version = reader.ReadInt32();
  cacheSet = reader.ReadInt32();
  language = reader.ReadInt32();
  requestTime = reader.ReadInt64();
  browserId = reader.ReadInt64();
  sessionId = reader.ReadInt64();
  userId = reader.ReadInt32();
  sequence = reader.ReadInt32();
  identify = reader.ReadInt32();
  // ReadArray clears its target first, so a reused record keeps no elements from an earlier read.
  reader.ReadArray(types);
  reader.ReadArray(timestamps);
  value12 = reader.ReadInt32();
  value13 = reader.ReadInt32();
  value14 = reader.ReadInt64();
  value15 = reader.ReadInt32();
  value16 = reader.ReadInt64();
}

namespace {

// ResourceReplyCPS and ResourceSummaryCPS share their layout except for field 12 and the
// summary's value24b; these write and read the shared runs.
template <typename Reply>
void WriteReplyHead(CpsWriter& writer, const Reply& reply) {
  // Works for any Reply with these member names. The overload of WriteArray follows the member's
  // element type, so changing that type changes the bytes on the wire, whereas WriteInt32 and
  // WriteInt64 fix the width here. With absent arrays this run takes 51 bytes.
  writer.WriteInt32(reply.status);
  writer.WriteArray(reply.serverTypes);
  writer.WriteArray(reply.serverTimestamps);
  writer.WriteArray(reply.unknownTypes);
  writer.WriteInt32(reply.cacheSet);
  writer.WriteInt32(reply.value6);
  writer.WriteInt32(reply.language);
  writer.WriteInt64(reply.value8);
  writer.WriteInt64(reply.checkpointTime);
  writer.WriteInt64(reply.value10);
  writer.WriteInt64(reply.value11);
}

// Mirrors WriteReplyHead call by call and stops just before field 12, which the two replies read
// differently.
template <typename Reply>
void ReadReplyHead(CpsReader& reader, Reply& reply) {
  reply.status = reader.ReadInt32();
  reader.ReadArray(reply.serverTypes);
  // Each array brings its own count, and equal lengths are not enforced here. Code that pairs
  // elements by index must compare the sizes itself.
  reader.ReadArray(reply.serverTimestamps);
  reader.ReadArray(reply.unknownTypes);
  reply.cacheSet = reader.ReadInt32();
  reply.value6 = reader.ReadInt32();
  reply.language = reader.ReadInt32();
  reply.value8 = reader.ReadInt64();
  reply.checkpointTime = reader.ReadInt64();
  reply.value10 = reader.ReadInt64();
  reply.value11 = reader.ReadInt64();
}

// Fields 13 to 24.
template <typename Reply>
void WriteReplyEntries(CpsWriter& writer, const Reply& reply) {
  // Ten arrays and two numbers, 18 bytes when the arrays are absent. An absent array still writes
  // its '{', which keeps the following arrays in position.
  writer.WriteArray(reply.entryTypes);
  writer.WriteArray(reply.value14);
  writer.WriteArray(reply.entryByteCounts);
  writer.WriteArray(reply.entryFlags);
  writer.WriteArray(reply.announcedTypes);
  writer.WriteArray(reply.announcedIds);
  writer.WriteArray(reply.value19);
  writer.WriteArray(reply.currentTypes);
  writer.WriteArray(reply.currentIds);
  writer.WriteArray(reply.value22);
  writer.WriteInt32(reply.value23);
  writer.WriteInt32(reply.value24);
}

// Must read the ten arrays in the order of WriteReplyEntries. Two arrays of the same element type
// that were swapped would still parse, with their contents exchanged and no error raised.
template <typename Reply>
void ReadReplyEntries(CpsReader& reader, Reply& reply) {
  reader.ReadArray(reply.entryTypes);
  reader.ReadArray(reply.value14);
  reader.ReadArray(reply.entryByteCounts);
  reader.ReadArray(reply.entryFlags);
  reader.ReadArray(reply.announcedTypes);
  reader.ReadArray(reply.announcedIds);
  reader.ReadArray(reply.value19);
  reader.ReadArray(reply.currentTypes);
  reader.ReadArray(reply.currentIds);
  reader.ReadArray(reply.value22);
  reply.value23 = reader.ReadInt32();
  reply.value24 = reader.ReadInt32();
}

// A fixed run of 8 + 4 + 8 = 20 bytes, kept apart from the entries because the summary puts
// value24b between them.
template <typename Reply>
void WriteReplyTail(CpsWriter& writer, const Reply& reply) {
  writer.WriteInt64(reply.value25);
  writer.WriteInt32(reply.value26);
  writer.WriteInt64(reply.replyFlags);
}

// Reads the same 20 bytes back; a stream that ends earlier makes ReadLittle throw or passes on the
// stream's own error.
template <typename Reply>
void ReadReplyTail(CpsReader& reader, Reply& reply) {
  reply.value25 = reader.ReadInt64();
  reply.value26 = reader.ReadInt32();
  reply.replyFlags = reader.ReadInt64();
}

}  // namespace

void ResourceReplyCPS::WriteFields(CpsWriter& writer) const {
  WriteReplyHead(writer, *this);
  // Here field 12 is a plain number. With absent arrays the whole run is 51 + 4 + 18 + 20 = 93
  // bytes.
  writer.WriteInt32(value12);
  WriteReplyEntries(writer, *this);
  WriteReplyTail(writer, *this);
}

void ResourceReplyCPS::ReadFields(CpsReader& reader) {
  ReadReplyHead(reader, *this);
  // Has to stay between the two helpers, because neither of them reads field 12.
  value12 = reader.ReadInt32();
  ReadReplyEntries(reader, *this);
  ReadReplyTail(reader, *this);
}

void ResourceSummaryCPS::WriteFields(CpsWriter& writer) const {
  WriteReplyHead(writer, *this);
  // Here field 12 is an optional array, so it takes one byte when absent, not the four of
  // ResourceReplyCPS.
  writer.WriteArray(value12);
  WriteReplyEntries(writer, *this);
  // Only the summary has this number. With absent arrays its fields come to 51 + 1 + 18 + 4 + 20 =
  // 94 bytes.
  writer.WriteInt32(value24b);
  WriteReplyTail(writer, *this);
}

void ResourceSummaryCPS::ReadFields(CpsReader& reader) {
  ReadReplyHead(reader, *this);
  reader.ReadArray(value12);
  ReadReplyEntries(reader, *this);
  // Skipping this read would make the tail start four bytes early and take value24b as part of
  // value25.
  value24b = reader.ReadInt32();
  ReadReplyTail(reader, *this);
}

void ResourceRequestCPS::WriteFields(CpsWriter& writer) const {
  // Close to RequestedResourceCPS but not interchangeable with it: two 32-bit numbers, not three,
  // come before the arrays, and there are three arrays, not two. With absent arrays the fields
  // take 79 bytes.
  writer.WriteInt32(value1);
  writer.WriteInt32(value2);
  writer.WriteInt32(value3);
  writer.WriteInt64(value4);
  writer.WriteInt64(value5);
  writer.WriteInt64(value6);
  writer.WriteInt32(value7);
  writer.WriteInt32(value8);
  writer.WriteArray(value9);
  writer.WriteArray(value10);
  writer.WriteArray(value11);
  writer.WriteInt32(value12);
  writer.WriteInt32(value13);
  writer.WriteInt32(value14);
  writer.WriteInt64(value15);
  writer.WriteInt32(value16);
  writer.WriteInt64(value17);
}

void ResourceRequestCPS::ReadFields(CpsReader& reader) {
  // Fields are stored as they arrive, so after an exception the record holds a mix of new and old
  // values.
  value1 = reader.ReadInt32();
  value2 = reader.ReadInt32();
  value3 = reader.ReadInt32();
  value4 = reader.ReadInt64();
  value5 = reader.ReadInt64();
  value6 = reader.ReadInt64();
  value7 = reader.ReadInt32();
  value8 = reader.ReadInt32();
  reader.ReadArray(value9);
  reader.ReadArray(value10);
  reader.ReadArray(value11);
  value12 = reader.ReadInt32();
  value13 = reader.ReadInt32();
  value14 = reader.ReadInt32();
  value15 = reader.ReadInt64();
  value16 = reader.ReadInt32();
  value17 = reader.ReadInt64();
}

// ---- resources ----

void ResourceCPS::WriteFields(CpsWriter& writer) const {
  // Five numbers make a fixed 24 bytes, followed by the optional data block.
  writer.WriteInt32(type);
  writer.WriteInt32(id);
  writer.WriteInt32(language);
  writer.WriteInt64(timestamp);
  writer.WriteInt32(value5);
  writer.WriteBlock(data);
}

void ResourceCPS::ReadFields(CpsReader& reader) {
  type = reader.ReadInt32();
  id = reader.ReadInt32();
  language = reader.ReadInt32();
  timestamp = reader.ReadInt64();
  value5 = reader.ReadInt32();
  // Clears data first, so '{' on the wire leaves the resource without data even when the record is
  // reused.
  reader.ReadBlock(data);
}

void CompleteResourceCPS::WriteFields(CpsWriter& writer) const {
  // Covers only value7, value8 and name; the data block that SetData fills is not written by this
  // function.
  writer.WriteInt32(value7);
  writer.WriteInt32(value8);
  writer.WriteString(name);
}

void CompleteResourceCPS::ReadFields(CpsReader& reader) {
  value7 = reader.ReadInt32();
  value8 = reader.ReadInt32();
  // ReadString ends the name at its first NUL, though the full length is consumed.
  name = reader.ReadString();
}

void CompleteResourceCPS::SetData(const void* bytes, LONG length) {
  // Frees the old data first, so bytes must not point into it.
  data.Reset();
  if (length <= 0) return;
  data.data = std::make_unique<BYTE[]>(static_cast<std::size_t>(length));
  // Without bytes a zero-filled buffer exists but length stays 0: IsPresent is true, yet
  // WriteBlock writes the block as absent. CpsByteArray::SetData leaves no buffer in that case.
  if (!bytes) return;
  std::memcpy(data.data.get(), bytes, static_cast<std::size_t>(length));
  data.length = length;
}

void ResourceObject::WriteFields(CpsWriter& writer) const {
  writer.WriteInt32(value1);
  writer.WriteInt32(value2);
  writer.WriteInt32(value3);
  // The two blocks carry their own markers and lengths, so either can be absent alone. With both
  // absent the fields take 16 + 2 = 18 bytes.
  writer.WriteBlock(value4);
  writer.WriteInt32(value5);
  writer.WriteBlock(value6);
}

void ResourceObject::ReadFields(CpsReader& reader) {
  value1 = reader.ReadInt32();
  value2 = reader.ReadInt32();
  value3 = reader.ReadInt32();
  reader.ReadBlock(value4);
  value5 = reader.ReadInt32();
  reader.ReadBlock(value6);
}

void ThumbnailCPS::WriteFields(CpsWriter& writer) const {
  writer.WriteInt32(value1);
  writer.WriteInt64(value2);
  writer.WriteInt32(value3);
  // A single byte on the wire; the fixed part before the block is 4 + 8 + 4 + 1 = 17 bytes.
  writer.WriteByte(value4);
  writer.WriteBlock(data);
}

void ThumbnailCPS::ReadFields(CpsReader& reader) {
  value1 = reader.ReadInt32();
  value2 = reader.ReadInt64();
  value3 = reader.ReadInt32();
  value4 = reader.ReadByte();
  reader.ReadBlock(data);
}

// ---- resource-set file records ----

void IdentifiedCPS::WriteFields(CpsWriter& writer) const { writer.WriteInt32(contentId); }
void IdentifiedCPS::ReadFields(CpsReader& reader) { contentId = reader.ReadInt32(); }

void ResourceSetHeaderCPS::WriteFields(CpsWriter& writer) const {
  writer.WriteInt32(contentId);
  writer.WriteInt32(typeSet);
  // The description always has its four-byte length, while absent types take one byte, so the
  // smallest header has 4 + 4 + 4 + 1 = 13 bytes of fields.
  writer.WriteString(description);
  writer.WriteArray(types);
}

void ResourceSetHeaderCPS::ReadFields(CpsReader& reader) {
  contentId = reader.ReadInt32();
  typeSet = reader.ReadInt32();
  description = reader.ReadString();
  reader.ReadArray(types);
}

// ---- carriers of bytes and text ----

void ByteWrapper::WriteFields(CpsWriter& writer) const { writer.WriteBlock(data); }
void ByteWrapper::ReadFields(CpsReader& reader) { reader.ReadBlock(data); }

// ByteWrapper, CpsByteArray and PVSetCPS all write a single block here, so these field bytes alone
// do not tell them apart.
void CpsByteArray::WriteFields(CpsWriter& writer) const { writer.WriteBlock(data); }
void CpsByteArray::ReadFields(CpsReader& reader) { reader.ReadBlock(data); }

void CpsByteArray::SetData(const void* bytes, LONG length) {
  data.Reset();
  if (!bytes || length <= 0) return;
  // The nothrow form turns a failed allocation into an absent block instead of an exception, so a
  // caller that needs the bytes must check IsPresent afterwards.
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[static_cast<std::size_t>(length)]);
  if (!copy) return;
  std::memcpy(copy.get(), bytes, static_cast<std::size_t>(length));
  // Stored after the copy is complete, with the length set next, so data and length describe the
  // same bytes.
  data.data = std::move(copy);
  data.length = length;
}

void PVSetCPS::WriteFields(CpsWriter& writer) const { writer.WriteBlock(data); }
void PVSetCPS::ReadFields(CpsReader& reader) { reader.ReadBlock(data); }

// A NUL inside text goes out in full, but the reading side keeps only what stands before it.
void CpsString::WriteFields(CpsWriter& writer) const { writer.WriteString(text); }
void CpsString::ReadFields(CpsReader& reader) { text = reader.ReadString(); }

// Both field operations are empty, so these classes add no field bytes of their own.
VEK_CPS_NO_FIELDS(CppDocument)
VEK_CPS_NO_FIELDS(PublicKey)

// ---- server records, parsed and not used ----

void UniverseReply::WriteFields(CpsWriter& writer) const {
  // Takes two bytes although the value is an 8-bit character; using WriteByte would shift what
  // follows. The fields total 2 + 32 + 1 = 35 bytes.
  writer.WriteChar16(value1);
  writer.WriteInt64(value2);
  writer.WriteInt64(value3);
  writer.WriteInt64(value4);
  writer.WriteInt64(value5);
  writer.WriteBool(value6);
}

void UniverseReply::ReadFields(CpsReader& reader) {
  value1 = reader.ReadChar16();
  value2 = reader.ReadInt64();
  value3 = reader.ReadInt64();
  value4 = reader.ReadInt64();
  value5 = reader.ReadInt64();
  // Only a byte of 1 gives true, so any other non-zero value is written back as 0.
  value6 = reader.ReadBool();
}

void CityReply::WriteFields(CpsWriter& writer) const {
  writer.WriteInt32(value1);
  writer.WriteInt32(value2);
  writer.WriteInt64(value3);
  // The entries sit between 16 leading and 8 trailing bytes with no count, so n of them give 24 +
  // 13 * n bytes; three would give 63.
  WriteEntries(writer, entries.data(), entries.size());
  writer.WriteInt32(value4);
  writer.WriteInt32(value5);
}

void CityReply::ReadFields(CpsReader& reader) {
  value1 = reader.ReadInt32();
  value2 = reader.ReadInt32();
  value3 = reader.ReadInt64();
  // The size is taken from entries as it stands before the read, so it must already match the
  // sender's.
  ReadEntries(reader, entries.data(), entries.size());
  value4 = reader.ReadInt32();
  value5 = reader.ReadInt32();
}

// Differs from CityReply in the numbers around the entries: 28 bytes before them and 4 after, 32 +
// 13 * n in total.
void CityReply2::WriteFields(CpsWriter& writer) const {
  writer.WriteInt32(value1);
  writer.WriteInt32(value2);
  writer.WriteInt32(value3);
  writer.WriteInt32(value4);
  writer.WriteInt32(value5);
  writer.WriteInt64(value6);
  WriteEntries(writer, entries.data(), entries.size());
  writer.WriteInt32(value7);
}

void CityReply2::ReadFields(CpsReader& reader) {
  value1 = reader.ReadInt32();
  value2 = reader.ReadInt32();
  value3 = reader.ReadInt32();
  value4 = reader.ReadInt32();
  value5 = reader.ReadInt32();
  value6 = reader.ReadInt64();
  // The same rule as in CityReply: a different entry count would misplace value7 and whatever
  // follows the record.
  ReadEntries(reader, entries.data(), entries.size());
  value7 = reader.ReadInt32();
}

void AllocatedSessionIdCPS::WriteFields(CpsWriter& writer) const {
  writer.WriteInt64(value1);
  writer.WriteInt64(value2);
  // The text varies in length, so value3 has no fixed offset: with "abc" it starts at 8 + 8 + 4 +
  // 3 = 23.
  writer.WriteString(text);
  writer.WriteInt64(value3);
}

void AllocatedSessionIdCPS::ReadFields(CpsReader& reader) {
  value1 = reader.ReadInt64();
  value2 = reader.ReadInt64();
  text = reader.ReadString();
  value3 = reader.ReadInt64();
}

void AllocatedBrowserIdCPS::WriteFields(CpsWriter& writer) const {
  writer.WriteInt64(value1);
  // Here one number precedes the text, not two as in AllocatedSessionIdCPS.
  writer.WriteString(text);
  writer.WriteInt64(value2);
}

void AllocatedBrowserIdCPS::ReadFields(CpsReader& reader) {
  value1 = reader.ReadInt64();
  text = reader.ReadString();
  value2 = reader.ReadInt64();
}

void SkinToGenerateCPS::WriteFields(CpsWriter& writer) const {
  writer.WriteInt64(value1);
  // The order of the list is the wire order: eleven 32-bit numbers, 44 bytes. A new value must
  // take the same place in the list of ReadFields.
  for (LONG value : {value2, value3, value4, value5, value6, value7, value8, value9, value10, value11, value12})
    writer.WriteInt32(value);
  writer.WriteString(text);
  writer.WriteBlock(data);
}

void SkinToGenerateCPS::ReadFields(CpsReader& reader) {
  value1 = reader.ReadInt64();
  // The list holds addresses so that the loop stores into the members themselves; a list of values
  // would only change copies.
  for (LONG* value : {&value2, &value3, &value4, &value5, &value6, &value7, &value8, &value9, &value10, &value11, &value12})
    *value = reader.ReadInt32();
  text = reader.ReadString();
  reader.ReadBlock(data);
}

void GenerationAttemptCPS::WriteFields(CpsWriter& writer) const {
  writer.WriteInt64(value1);
  writer.WriteInt32(value2);
  writer.WriteInt32(value3);
  writer.WriteInt32(value4);
  writer.WriteInt32(value5);
  writer.WriteFloat(value6);
  writer.WriteFloat(value7);
  // Each block writes at least its '{', so an absent one does not move the others up. With all
  // five absent the fields take 32 + 5 = 37 bytes.
  for (const CpsByteBlock* block : {&block1, &block2, &block3, &block4, &block5}) writer.WriteBlock(*block);
}

void GenerationAttemptCPS::ReadFields(CpsReader& reader) {
  value1 = reader.ReadInt64();
  value2 = reader.ReadInt32();
  value3 = reader.ReadInt32();
  value4 = reader.ReadInt32();
  value5 = reader.ReadInt32();
  // Floats travel as their 32-bit patterns, so they come back without rounding.
  value6 = reader.ReadFloat();
  value7 = reader.ReadFloat();
  // Pointers let ReadBlock fill the members in place, and the order must match the list in
  // WriteFields. If one block fails, those before it are already replaced.
  for (CpsByteBlock* block : {&block1, &block2, &block3, &block4, &block5}) reader.ReadBlock(*block);
}
