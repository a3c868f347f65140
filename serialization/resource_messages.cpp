#include "serialization/resource_messages.h"

#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"

VEK_CPS_NO_FIELDS(RequestedResourceCPS)
VEK_CPS_NO_FIELDS(ResourceReplyCPS)
VEK_CPS_NO_FIELDS(ResourceSummaryCPS)
VEK_CPS_NO_FIELDS(ResourceRequestCPS)
VEK_CPS_NO_FIELDS(ResourceCPS)
VEK_CPS_NO_FIELDS(CompleteResourceCPS)
VEK_CPS_NO_FIELDS(ResourceObject)
VEK_CPS_NO_FIELDS(ThumbnailCPS)

void IdentifiedCPS::WriteFields(CpsWriter& writer) const { writer.WriteInt32(contentId); }
void IdentifiedCPS::ReadFields(CpsReader& reader) { contentId = reader.ReadInt32(); }

VEK_CPS_NO_FIELDS(ResourceSetHeaderCPS)

void ByteWrapper::WriteFields(CpsWriter& writer) const { writer.WriteBlock(data); }
void ByteWrapper::ReadFields(CpsReader& reader) { reader.ReadBlock(data); }

void CpsByteArray::WriteFields(CpsWriter& writer) const { writer.WriteBlock(data); }
void CpsByteArray::ReadFields(CpsReader& reader) { reader.ReadBlock(data); }

void PVSetCPS::WriteFields(CpsWriter& writer) const { writer.WriteBlock(data); }
void PVSetCPS::ReadFields(CpsReader& reader) { reader.ReadBlock(data); }

void CpsString::WriteFields(CpsWriter& writer) const { writer.WriteString(text); }
void CpsString::ReadFields(CpsReader& reader) { text = reader.ReadString(); }

VEK_CPS_NO_FIELDS(CppDocument)
VEK_CPS_NO_FIELDS(PublicKey)
VEK_CPS_NO_FIELDS(UniverseReply)
VEK_CPS_NO_FIELDS(CityReply)
VEK_CPS_NO_FIELDS(CityReply2)
VEK_CPS_NO_FIELDS(AllocatedSessionIdCPS)
VEK_CPS_NO_FIELDS(AllocatedBrowserIdCPS)
VEK_CPS_NO_FIELDS(SkinToGenerateCPS)
VEK_CPS_NO_FIELDS(GenerationAttemptCPS)
