/*
 * Binds each record's members to its wire fields. The lists follow the order of the declarations,
 * so a member added or moved in the class must be added or moved here at the same place. A derived
 * record lists just the members it adds.
 */
#include "serialization/stats_carriers.h"

#include "serialization/stats_fields.h"

VEK_STATS_FIELDS(StatsWrapping, value1, value2, value3, stamp1, stamp2, stamp3, stamp4, text, value4, flag1, data)
VEK_STATS_FIELDS(StatsWrapper2, value5, value6, flag2, flag3)
VEK_STATS_FIELDS(StatsWrapper3, value7)
VEK_STATS_FIELDS(StatsWrapperMk2, value1, value2, value3, stamp1, stamp2, stamp3, stamp4, text, value4, flag1,
                 value5, value6, flag2, flag3, value7, numbers, data)
VEK_STATS_FIELDS(StatsWrapper, flagA, flagB, flagC, flagD, flagE, flagF, value8, flagG, stamp5, flagH, stamp6, flagI,
                 stamp7, flagJ, stamp8, flagK, stamp9, flagL, stamp10, flagM, value9, flagN, value10, flagO, value11,
                 flagP, value12, text2)
VEK_STATS_FIELDS(StartStatsPacket, value1, stamp1, stamp2, value2, stamp3, stamp4, stamp5, stamp6, stamp7, value3)

void CpsEventArray::WriteFields(CpsWriter& writer) const { writer.WriteObjectArray(events); }
// Must mirror WriteFields; the object array is the sole field here.
void CpsEventArray::ReadFields(CpsReader& reader) { reader.ReadObjectArray(events); }

// Neighbours of one type, such as numbers2 and numbers3, can be swapped without a compile error,
// yet their contents would then change places.
VEK_STATS_FIELDS(StatsCarrierCPS, value1, value2, text1, text2, flag1, flag2, flag3, value3, value4, value5, stamp1,
                 stamp2, stamp3, value6, value7, flag4, numbers1, stamps1, stamps2, stamp4, data, value8, stamp5,
                 value9, stamp6, stamp7, numbers2, numbers3, numbers4, value10)
VEK_STATS_FIELDS(ServerToFESStatsCPS, value1, value2, value3, value4, stamp1, value5, flag1, stamp2, value6, numbers1,
                 numbers2, numbers3)
