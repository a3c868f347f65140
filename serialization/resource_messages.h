// The records that are neither envelopes nor statistics: the resource request and replies, the
// resources, the resource-set file records, carriers of bytes and text, and server records that
// the program parses without using them.
#pragma once

#include <string>

#include "serialization/cps_serializable.h"

// ---- resource request and replies ----
class RequestedResourceCPS : public CppSerializable {
  VEK_CPS_CLASS(RequestedResourceCPS, 57, CppSerializable);
};

class ResourceReplyCPS : public CppSerializable {
  VEK_CPS_CLASS(ResourceReplyCPS, 66, CppSerializable);
};

class ResourceSummaryCPS : public CppSerializable {
  VEK_CPS_CLASS(ResourceSummaryCPS, 97, CppSerializable);
};

class ResourceRequestCPS : public CppSerializable {
  VEK_CPS_CLASS(ResourceRequestCPS, 95, CppSerializable);
};

// ---- resources ----
class ResourceCPS : public CppSerializable {
  VEK_CPS_CLASS(ResourceCPS, 98, CppSerializable);
};

class CompleteResourceCPS : public ResourceCPS {
  VEK_CPS_CLASS(CompleteResourceCPS, 96, ResourceCPS);
};

class ResourceObject : public CppSerializable {
  VEK_CPS_CLASS(ResourceObject, 62, CppSerializable);
};

class ThumbnailCPS : public CppSerializable {
  VEK_CPS_CLASS(ThumbnailCPS, 61, CppSerializable);
};

// ---- resource-set file records ----
class IdentifiedCPS : public CppSerializable {
  VEK_CPS_CLASS(IdentifiedCPS, 100, CppSerializable);
  LONG contentId = 0;
};

class ResourceSetHeaderCPS : public CppSerializable {
  VEK_CPS_CLASS(ResourceSetHeaderCPS, 99, CppSerializable);
};

// ---- carriers of bytes and text ----
class ByteWrapper : public CppSerializable {
  VEK_CPS_CLASS(ByteWrapper, 90, CppSerializable);
  CpsByteBlock data;
};

class CpsByteArray : public CppSerializable {
  VEK_CPS_CLASS(CpsByteArray, 65, CppSerializable);
  CpsByteBlock data;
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
};

class CityReply : public CppSerializable {
  VEK_CPS_CLASS(CityReply, 51, CppSerializable);
};

class CityReply2 : public CppSerializable {
  VEK_CPS_CLASS(CityReply2, 124, CppSerializable);
};

class AllocatedSessionIdCPS : public CppSerializable {
  VEK_CPS_CLASS(AllocatedSessionIdCPS, 167, CppSerializable);
};

class AllocatedBrowserIdCPS : public CppSerializable {
  VEK_CPS_CLASS(AllocatedBrowserIdCPS, 168, CppSerializable);
};

class SkinToGenerateCPS : public CppSerializable {
  VEK_CPS_CLASS(SkinToGenerateCPS, 39, CppSerializable);
};

class GenerationAttemptCPS : public CppSerializable {
  VEK_CPS_CLASS(GenerationAttemptCPS, 48, CppSerializable);
};
