// The statistics records that bundle events on the service's side: wrappers, carriers and the
// event array. The client never makes them; it reads and writes them so that the whole
// vocabulary round-trips. Members are declared in wire order; the service gives them their
// meaning.
#pragma once

#include <string>

#include "serialization/cps_serializable.h"
#include "serialization/stats_events.h"

class StatsWrapping : public CppSerializable {
  VEK_CPS_CLASS(StatsWrapping, 60, CppSerializable);
  LONG value1 = 0;
  LONG value2 = 0;
  LONG value3 = 0;
  LONGLONG stamp1 = 0;
  LONGLONG stamp2 = 0;
  LONGLONG stamp3 = 0;
  LONGLONG stamp4 = 0;
  std::string text;
  LONG value4 = 0;
  bool flag1 = false;
  CpsByteBlock data;
};

class StatsWrapper2 : public StatsWrapping {
  VEK_CPS_CLASS(StatsWrapper2, 37, StatsWrapping);
  // Lets a derived class carry its own tag from the start.
  explicit StatsWrapper2(int tag) { SetTag(tag); }
  LONG value5 = 0;
  LONG value6 = 0;
  bool flag2 = false;
  bool flag3 = false;
};

class StatsWrapper3 : public StatsWrapper2 {
  VEK_CPS_CLASS(StatsWrapper3, 38, StatsWrapper2);
  LONG value7 = 0;
};

// The fields of StatsWrapping, StatsWrapper2 and StatsWrapper3 in one record, then a list and a
// block.
class StatsWrapperMk2 : public CppSerializable {
  VEK_CPS_CLASS(StatsWrapperMk2, 92, CppSerializable);
  explicit StatsWrapperMk2(int tag) { SetTag(tag); }
  LONG value1 = 0;
  LONG value2 = 0;
  LONG value3 = 0;
  LONGLONG stamp1 = 0;
  LONGLONG stamp2 = 0;
  LONGLONG stamp3 = 0;
  LONGLONG stamp4 = 0;
  std::string text;
  LONG value4 = 0;
  bool flag1 = false;
  LONG value5 = 0;
  LONG value6 = 0;
  bool flag2 = false;
  bool flag3 = false;
  LONG value7 = 0;
  CpsArray<LONG> numbers;
  CpsByteBlock data;
};

// From flagG on each number follows a flag of its own; the number travels whatever the flag.
class StatsWrapper : public StatsWrapperMk2 {
  VEK_CPS_CLASS(StatsWrapper, 150, StatsWrapperMk2);
  bool flagA = false;
  bool flagB = false;
  bool flagC = false;
  bool flagD = false;
  bool flagE = false;
  bool flagF = false;
  LONG value8 = 0;
  bool flagG = false;
  LONGLONG stamp5 = 0;
  bool flagH = false;
  LONGLONG stamp6 = 0;
  bool flagI = false;
  LONGLONG stamp7 = 0;
  bool flagJ = false;
  LONGLONG stamp8 = 0;
  bool flagK = false;
  LONGLONG stamp9 = 0;
  bool flagL = false;
  LONGLONG stamp10 = 0;
  bool flagM = false;
  LONG value9 = 0;
  bool flagN = false;
  LONG value10 = 0;
  bool flagO = false;
  LONG value11 = 0;
  bool flagP = false;
  LONG value12 = 0;
  std::string text2;
};

class StartStatsPacket : public Event {
  VEK_CPS_CLASS(StartStatsPacket, 76, Event);
  LONG value1 = 0;
  LONGLONG stamp1 = 0;
  LONGLONG stamp2 = 0;
  LONG value2 = 0;
  LONGLONG stamp3 = 0;
  LONGLONG stamp4 = 0;
  LONGLONG stamp5 = 0;
  LONGLONG stamp6 = 0;
  LONGLONG stamp7 = 0;
  LONG value3 = 0;
};

// Owns its elements, which die with it; each is a complete object of any class, or null.
class CpsEventArray : public CppSerializable {
  VEK_CPS_CLASS(CpsEventArray, 91, CppSerializable);
  CpsObjectArray events;
};

class StatsCarrierCPS : public CppSerializable {
  VEK_CPS_CLASS(StatsCarrierCPS, 164, CppSerializable);
  LONG value1 = 0;
  LONG value2 = 0;
  std::string text1;
  std::string text2;
  bool flag1 = false;
  bool flag2 = false;
  bool flag3 = false;
  LONG value3 = 0;
  LONG value4 = 0;
  LONG value5 = 0;
  LONGLONG stamp1 = 0;
  LONGLONG stamp2 = 0;
  LONGLONG stamp3 = 0;
  LONG value6 = 0;
  LONG value7 = 0;
  bool flag4 = false;
  CpsArray<LONG> numbers1;
  CpsArray<LONGLONG> stamps1;
  CpsArray<LONGLONG> stamps2;
  LONGLONG stamp4 = 0;
  CpsByteBlock data;
  LONG value8 = 0;
  LONGLONG stamp5 = 0;
  LONG value9 = 0;
  LONGLONG stamp6 = 0;
  LONGLONG stamp7 = 0;
  CpsArray<LONG> numbers2;
  CpsArray<LONG> numbers3;
  CpsArray<LONG> numbers4;
  LONG value10 = 0;
};

class ServerToFESStatsCPS : public CppSerializable {
  VEK_CPS_CLASS(ServerToFESStatsCPS, 169, CppSerializable);
  LONG value1 = 0;
  LONG value2 = 0;
  LONG value3 = 0;
  LONG value4 = 0;
  LONGLONG stamp1 = 0;
  LONG value5 = 0;
  bool flag1 = false;
  LONGLONG stamp2 = 0;
  LONG value6 = 0;
  CpsArray<LONG> numbers1;
  CpsArray<LONG> numbers2;
  CpsArray<LONG> numbers3;
};
