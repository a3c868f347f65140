// The records that are neither envelopes nor statistics: the resource request and replies, the
// resources, the resource-set file records, carriers of bytes and text, and server records that
// the program parses without using them. Fields are declared in wire order; a field named only
// by its place (value5) is carried without being read.
#pragma once

#include <array>
#include <string>

#include "serialization/cps_serializable.h"

// ---- resource request and replies ----
class RequestedResourceCPS : public CppSerializable {
  VEK_CPS_CLASS(RequestedResourceCPS, 57, CppSerializable);
  LONG version = 0;
  LONG cacheSet = 0;
  LONG language = 0;
  LONGLONG requestTime = 0;
  LONGLONG browserId = 0;
  LONGLONG sessionId = 0;
  LONG userId = 0;
  LONG sequence = 0;
  LONG identify = 0;
  CpsArray<LONG> types;
  // For each entry of types, the newest timestamp the client holds for it.
  CpsArray<LONGLONG> timestamps;
  LONG value12 = 0;
  LONG value13 = 0;
  LONGLONG value14 = 0;
  LONG value15 = 0;
  LONGLONG value16 = 0;
};

// The groups (serverTypes, serverTimestamps), (entryTypes, entryByteCounts, entryFlags),
// (announcedTypes, announcedIds) and (currentTypes, currentIds) are read side by side.
class ResourceReplyCPS : public CppSerializable {
  VEK_CPS_CLASS(ResourceReplyCPS, 66, CppSerializable);
  static constexpr LONG kStatusSuccess = 0;
  static constexpr LONG kStatusInvalidInput = 1;
  static constexpr LONG kStatusServerIsDown = 2;
  // Bit 0 of replyFlags; a reply without it, or with a status other than success, is an error.
  static constexpr LONGLONG kReplyValid = 1;
  // Bits of entryFlags: the type's resources are stored; the type is not updated.
  static constexpr LONG kEntryStored = 1;
  static constexpr LONG kEntryNotUpdated = 2;

  LONG status = 0;
  CpsArray<LONG> serverTypes;
  CpsArray<LONGLONG> serverTimestamps;
  CpsArray<LONG> unknownTypes;
  LONG cacheSet = 0;
  LONG value6 = 0;
  LONG language = 0;
  LONGLONG value8 = 0;
  LONGLONG checkpointTime = 0;
  LONGLONG value10 = 0;
  LONGLONG value11 = 0;
  LONG value12 = 0;
  CpsArray<LONG> entryTypes;
  CpsArray<LONG> value14;
  CpsArray<LONG> entryByteCounts;
  CpsArray<LONG> entryFlags;
  CpsArray<LONG> announcedTypes;
  CpsArray<LONG> announcedIds;
  CpsArray<LONGLONG> value19;
  CpsArray<LONG> currentTypes;
  CpsArray<LONG> currentIds;
  CpsArray<LONG> value22;
  LONG value23 = 0;
  LONG value24 = 0;
  LONGLONG value25 = 0;
  LONG value26 = 0;
  LONGLONG replyFlags = 0;
};

// The reply's layout with an array in place 12 and one more int32 after value24.
class ResourceSummaryCPS : public CppSerializable {
  VEK_CPS_CLASS(ResourceSummaryCPS, 97, CppSerializable);
  LONG status = 0;
  CpsArray<LONG> serverTypes;
  CpsArray<LONGLONG> serverTimestamps;
  CpsArray<LONG> unknownTypes;
  LONG cacheSet = 0;
  LONG value6 = 0;
  LONG language = 0;
  LONGLONG value8 = 0;
  LONGLONG checkpointTime = 0;
  LONGLONG value10 = 0;
  LONGLONG value11 = 0;
  CpsArray<LONG> value12;
  CpsArray<LONG> entryTypes;
  CpsArray<LONG> value14;
  CpsArray<LONG> entryByteCounts;
  CpsArray<LONG> entryFlags;
  CpsArray<LONG> announcedTypes;
  CpsArray<LONG> announcedIds;
  CpsArray<LONGLONG> value19;
  CpsArray<LONG> currentTypes;
  CpsArray<LONG> currentIds;
  CpsArray<LONG> value22;
  LONG value23 = 0;
  LONG value24 = 0;
  LONG value24b = 0;
  LONGLONG value25 = 0;
  LONG value26 = 0;
  LONGLONG replyFlags = 0;
};

class ResourceRequestCPS : public CppSerializable {
  VEK_CPS_CLASS(ResourceRequestCPS, 95, CppSerializable);
  LONG value1 = 0;
  LONG value2 = 0;
  LONG value3 = 0;
  LONGLONG value4 = 0;
  LONGLONG value5 = 0;
  LONGLONG value6 = 0;
  LONG value7 = 0;
  LONG value8 = 0;
  CpsArray<LONG> value9;
  CpsArray<LONGLONG> value10;
  CpsArray<LONGLONG> value11;
  LONG value12 = 0;
  LONG value13 = 0;
  LONG value14 = 0;
  LONGLONG value15 = 0;
  LONG value16 = 0;
  LONGLONG value17 = 0;
};

// ---- resources ----
class ResourceCPS : public CppSerializable {
  VEK_CPS_CLASS(ResourceCPS, 98, CppSerializable);
  LONG type = 0;
  LONG id = 0;
  // 0 for a resource valid in every language.
  LONG language = 0;
  LONGLONG timestamp = 0;
  LONG value5 = 0;
  CpsByteBlock data;
};

class CompleteResourceCPS : public ResourceCPS {
  VEK_CPS_CLASS(CompleteResourceCPS, 96, ResourceCPS);
  // The values the program gives the resources it makes itself from local data.
  static constexpr LONG kLocalValue7 = 0;
  static constexpr LONG kLocalValue8 = 99'999'999;

  LONG value7 = 0;
  LONG value8 = 0;
  // UTF-8; for a resource made from a local file, the file's path.
  std::string name;

  // Replaces the contents. A length of 0 leaves no block; without bytes the block is allocated
  // but keeps the length 0, and is then written as absent.
  void SetData(const void* bytes, LONG length);
};

class ResourceObject : public CppSerializable {
  VEK_CPS_CLASS(ResourceObject, 62, CppSerializable);
  LONG value1 = 0;
  LONG value2 = 0;
  LONG value3 = 0;
  CpsByteBlock value4;
  LONG value5 = 0;
  CpsByteBlock value6;
};

class ThumbnailCPS : public CppSerializable {
  VEK_CPS_CLASS(ThumbnailCPS, 61, CppSerializable);
  LONG value1 = 0;
  LONGLONG value2 = 0;
  LONG value3 = 0;
  // A raw byte, not a bool.
  BYTE value4 = 0;
  CpsByteBlock data;
};

// ---- resource-set file records ----
class IdentifiedCPS : public CppSerializable {
  VEK_CPS_CLASS(IdentifiedCPS, 100, CppSerializable);
  LONG contentId = 0;
};

class ResourceSetHeaderCPS : public CppSerializable {
  VEK_CPS_CLASS(ResourceSetHeaderCPS, 99, CppSerializable);
  LONG contentId = 0;
  LONG typeSet = 0;
  std::string description;
  CpsArray<LONG> types;
};

// ---- carriers of bytes and text ----
class ByteWrapper : public CppSerializable {
  VEK_CPS_CLASS(ByteWrapper, 90, CppSerializable);
  CpsByteBlock data;
};

class CpsByteArray : public CppSerializable {
  VEK_CPS_CLASS(CpsByteArray, 65, CppSerializable);
  CpsByteBlock data;

  // A copy of the bytes; no bytes, a length of 0 or a failed allocation leave no block.
  void SetData(const void* bytes, LONG length);
};

class PVSetCPS : public CppSerializable {
  VEK_CPS_CLASS(PVSetCPS, 59, CppSerializable);
  CpsByteBlock data;
};

class CpsString : public CppSerializable {
  VEK_CPS_CLASS(CpsString, 58, CppSerializable);
  std::string text;
};

class CppDocument : public CpsString {
  VEK_CPS_CLASS(CppDocument, 50, CpsString);
};

// The record is the tag alone.
class PublicKey : public CppSerializable {
  VEK_CPS_CLASS(PublicKey, 94, CppSerializable);
};

// ---- server records, parsed and not used ----
class UniverseReply : public CppSerializable {
  VEK_CPS_CLASS(UniverseReply, 36, CppSerializable);
  // An 8-bit character travelling as 16 bits.
  BYTE value1 = 0;
  LONGLONG value2 = 0;
  LONGLONG value3 = 0;
  LONGLONG value4 = 0;
  LONGLONG value5 = 0;
  bool value6 = false;
};

struct CityReplyEntry {
  LONGLONG entryValue = 0;
  bool entryFlag = false;
  LONG entryCount = 0;
};

class CityReply : public CppSerializable {
  VEK_CPS_CLASS(CityReply, 51, CppSerializable);
  LONG value1 = 0;
  LONG value2 = 0;
  LONGLONG value3 = 0;
  std::array<CityReplyEntry, 6> entries{};
  LONG value4 = 0;
  LONG value5 = 0;
};

class CityReply2 : public CppSerializable {
  VEK_CPS_CLASS(CityReply2, 124, CppSerializable);
  LONG value1 = 0;
  LONG value2 = 0;
  LONG value3 = 0;
  LONG value4 = 0;
  LONG value5 = 0;
  LONGLONG value6 = 0;
  std::array<CityReplyEntry, 7> entries{};
  LONG value7 = 0;
};

class AllocatedSessionIdCPS : public CppSerializable {
  VEK_CPS_CLASS(AllocatedSessionIdCPS, 167, CppSerializable);
  LONGLONG value1 = 0;
  LONGLONG value2 = 0;
  std::string text;
  LONGLONG value3 = 0;
};

class AllocatedBrowserIdCPS : public CppSerializable {
  VEK_CPS_CLASS(AllocatedBrowserIdCPS, 168, CppSerializable);
  LONGLONG value1 = 0;
  std::string text;
  LONGLONG value2 = 0;
};

class SkinToGenerateCPS : public CppSerializable {
  VEK_CPS_CLASS(SkinToGenerateCPS, 39, CppSerializable);
  LONGLONG value1 = 0;
  LONG value2 = 0;
  LONG value3 = 0;
  LONG value4 = 0;
  LONG value5 = 0;
  LONG value6 = 0;
  LONG value7 = 0;
  LONG value8 = 0;
  LONG value9 = 0;
  LONG value10 = 0;
  LONG value11 = 0;
  LONG value12 = 0;
  std::string text;
  CpsByteBlock data;
};

class GenerationAttemptCPS : public CppSerializable {
  VEK_CPS_CLASS(GenerationAttemptCPS, 48, CppSerializable);
  LONGLONG value1 = 0;
  LONG value2 = 0;
  LONG value3 = 0;
  LONG value4 = 0;
  LONG value5 = 0;
  float value6 = 0;
  float value7 = 0;
  CpsByteBlock block1;
  CpsByteBlock block2;
  CpsByteBlock block3;
  CpsByteBlock block4;
  CpsByteBlock block5;
};
