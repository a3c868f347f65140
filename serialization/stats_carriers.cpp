#include "serialization/stats_carriers.h"

#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"

VEK_CPS_NO_FIELDS(StatsWrapping)
VEK_CPS_NO_FIELDS(StatsWrapper2)
VEK_CPS_NO_FIELDS(StatsWrapper3)
VEK_CPS_NO_FIELDS(StatsWrapperMk2)
VEK_CPS_NO_FIELDS(StatsWrapper)
VEK_CPS_NO_FIELDS(StartStatsPacket)

void CpsEventArray::WriteFields(CpsWriter& writer) const { writer.WriteObjectArray(events); }
void CpsEventArray::ReadFields(CpsReader& reader) { reader.ReadObjectArray(events); }

VEK_CPS_NO_FIELDS(StatsCarrierCPS)
VEK_CPS_NO_FIELDS(ServerToFESStatsCPS)
