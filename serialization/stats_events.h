// The statistics event records: the base Event, the events derived from it, and WibbleWobble,
// a record of the same family on CppSerializable itself.
#pragma once

#include "serialization/cps_serializable.h"

class WibbleWobble : public CppSerializable {
  VEK_CPS_CLASS(WibbleWobble, 5, CppSerializable);
};

class Event : public CppSerializable {
  VEK_CPS_CLASS(Event, 7, CppSerializable);
  // Milliseconds since the current visit started.
  LONG time = 0;
};

class Taxi : public Event {
  VEK_CPS_CLASS(Taxi, 9, Event);
};

class GenerateQuad : public Event {
  VEK_CPS_CLASS(GenerateQuad, 17, Event);
};

class VisitStart : public Event {
  VEK_CPS_CLASS(VisitStart, 18, Event);
};

class GrindByQuad : public Event {
  VEK_CPS_CLASS(GrindByQuad, 22, Event);
};

class LoadFromCache : public Event {
  VEK_CPS_CLASS(LoadFromCache, 26, Event);
};

class MapSearch : public Event {
  VEK_CPS_CLASS(MapSearch, 28, Event);
};

class SelectQuad : public Event {
  VEK_CPS_CLASS(SelectQuad, 30, Event);
};

class VisitEnd : public Event {
  VEK_CPS_CLASS(VisitEnd, 32, Event);
};

class LeafChange : public Event {
  VEK_CPS_CLASS(LeafChange, 35, Event);
};

class StartStats : public Event {
  VEK_CPS_CLASS(StartStats, 40, Event);
};

class CityChange : public Event {
  VEK_CPS_CLASS(CityChange, 41, Event);
};

class ClickThrough : public Event {
  VEK_CPS_CLASS(ClickThrough, 42, Event);
};

class WallSelect : public Event {
  VEK_CPS_CLASS(WallSelect, 43, Event);
};

class WallClickThrough : public Event {
  VEK_CPS_CLASS(WallClickThrough, 44, Event);
};

class EnterCity : public Event {
  VEK_CPS_CLASS(EnterCity, 45, Event);
};

class ExitCity : public Event {
  VEK_CPS_CLASS(ExitCity, 46, Event);
};

class ExitVek : public Event {
  VEK_CPS_CLASS(ExitVek, 47, Event);
};

class InitStats : public Event {
  VEK_CPS_CLASS(InitStats, 49, Event);
};

class Search : public Event {
  VEK_CPS_CLASS(Search, 52, Event);
};

class CityDataChange : public Event {
  VEK_CPS_CLASS(CityDataChange, 67, Event);
};

class EnterWebview : public Event {
  VEK_CPS_CLASS(EnterWebview, 68, Event);
};

class ExitWebview : public Event {
  VEK_CPS_CLASS(ExitWebview, 69, Event);
};

class MapCategorySelect : public Event {
  VEK_CPS_CLASS(MapCategorySelect, 70, Event);
};

class MapChange : public Event {
  VEK_CPS_CLASS(MapChange, 71, Event);
};

class MapLandmarkSelect : public Event {
  VEK_CPS_CLASS(MapLandmarkSelect, 72, Event);
};

class MapQuadSelect : public Event {
  VEK_CPS_CLASS(MapQuadSelect, 73, Event);
};

class MenuSelect : public Event {
  VEK_CPS_CLASS(MenuSelect, 74, Event);
};

class MouseClick : public Event {
  VEK_CPS_CLASS(MouseClick, 75, Event);
};

class ErrorReport : public Event {
  VEK_CPS_CLASS(ErrorReport, 77, Event);
};

class SkinProblem : public Event {
  VEK_CPS_CLASS(SkinProblem, 78, Event);
};

class StartTreasureHunt : public Event {
  VEK_CPS_CLASS(StartTreasureHunt, 85, Event);
};

class EndTreasureHunt : public Event {
  VEK_CPS_CLASS(EndTreasureHunt, 86, Event);
};

class EndView : public Event {
  VEK_CPS_CLASS(EndView, 88, Event);
};

class StartView : public Event {
  VEK_CPS_CLASS(StartView, 89, Event);
};
