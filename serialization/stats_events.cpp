#include "serialization/stats_events.h"

#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"

VEK_CPS_NO_FIELDS(WibbleWobble)

void Event::WriteFields(CpsWriter& writer) const { writer.WriteInt32(time); }
void Event::ReadFields(CpsReader& reader) { time = reader.ReadInt32(); }

VEK_CPS_NO_FIELDS(Taxi)
VEK_CPS_NO_FIELDS(GenerateQuad)
VEK_CPS_NO_FIELDS(VisitStart)
VEK_CPS_NO_FIELDS(GrindByQuad)
VEK_CPS_NO_FIELDS(LoadFromCache)
VEK_CPS_NO_FIELDS(MapSearch)
VEK_CPS_NO_FIELDS(SelectQuad)
VEK_CPS_NO_FIELDS(VisitEnd)
VEK_CPS_NO_FIELDS(LeafChange)
VEK_CPS_NO_FIELDS(StartStats)
VEK_CPS_NO_FIELDS(CityChange)
VEK_CPS_NO_FIELDS(ClickThrough)
VEK_CPS_NO_FIELDS(WallSelect)
VEK_CPS_NO_FIELDS(WallClickThrough)
VEK_CPS_NO_FIELDS(EnterCity)
VEK_CPS_NO_FIELDS(ExitCity)
VEK_CPS_NO_FIELDS(ExitVek)
VEK_CPS_NO_FIELDS(InitStats)
VEK_CPS_NO_FIELDS(Search)
VEK_CPS_NO_FIELDS(CityDataChange)
VEK_CPS_NO_FIELDS(EnterWebview)
VEK_CPS_NO_FIELDS(ExitWebview)
VEK_CPS_NO_FIELDS(MapCategorySelect)
VEK_CPS_NO_FIELDS(MapChange)
VEK_CPS_NO_FIELDS(MapLandmarkSelect)
VEK_CPS_NO_FIELDS(MapQuadSelect)
VEK_CPS_NO_FIELDS(MenuSelect)
VEK_CPS_NO_FIELDS(MouseClick)
VEK_CPS_NO_FIELDS(ErrorReport)
VEK_CPS_NO_FIELDS(SkinProblem)
VEK_CPS_NO_FIELDS(StartTreasureHunt)
VEK_CPS_NO_FIELDS(EndTreasureHunt)
VEK_CPS_NO_FIELDS(EndView)
VEK_CPS_NO_FIELDS(StartView)
