// The statistics records that bundle events on the service's side: wrappers, carriers and the
// event array. The client reads and writes them so that the whole vocabulary round-trips.
#pragma once

#include "serialization/cps_serializable.h"
#include "serialization/stats_events.h"

class StatsWrapping : public CppSerializable {
  VEK_CPS_CLASS(StatsWrapping, 60, CppSerializable);
};

class StatsWrapper2 : public StatsWrapping {
  VEK_CPS_CLASS(StatsWrapper2, 37, StatsWrapping);
};

class StatsWrapper3 : public StatsWrapper2 {
  VEK_CPS_CLASS(StatsWrapper3, 38, StatsWrapper2);
};

class StatsWrapperMk2 : public CppSerializable {
  VEK_CPS_CLASS(StatsWrapperMk2, 92, CppSerializable);
};

class StatsWrapper : public StatsWrapperMk2 {
  VEK_CPS_CLASS(StatsWrapper, 150, StatsWrapperMk2);
};

class StartStatsPacket : public Event {
  VEK_CPS_CLASS(StartStatsPacket, 76, Event);
};

// Owns its elements; each is a complete object of any class, or null.
class CpsEventArray : public CppSerializable {
  VEK_CPS_CLASS(CpsEventArray, 91, CppSerializable);
  CpsObjectArray events;
};

class StatsCarrierCPS : public CppSerializable {
  VEK_CPS_CLASS(StatsCarrierCPS, 164, CppSerializable);
};

class ServerToFESStatsCPS : public CppSerializable {
  VEK_CPS_CLASS(ServerToFESStatsCPS, 169, CppSerializable);
};
