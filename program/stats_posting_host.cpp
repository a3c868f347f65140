#include "program/stats_posting_host.h"

#include "controller/city_load.h"

namespace controller {

namespace {

CCityResourceLoader* Loader() { return CCityLoad::HasInstance() ? CCityLoad::GetInstance()->Loader() : nullptr; }

}  // namespace

ProgramStatsPostingHost& TheProgramStatsPostingHost() {
  static ProgramStatsPostingHost host;
  return host;
}

float ProgramStatsPostingHost::CityStatsInterval() { return 0.0f; }

int ProgramStatsPostingHost::CityOpenRequestKind() { return CityLoaderOpenRequestKind(Loader()); }

bool ProgramStatsPostingHost::CityStatsResourcesQueued() { return CityThumbnailsQueued(CurrentCityLoadRequest()); }

void ProgramStatsPostingHost::CityReplyValues(LONG, LONG) {}

// A refresh load's end leaves the loader with no open request, so the next statistics post is
// not held back by the one that ended.
void ProgramStatsPostingHost::ResetCityLoadRequest() {
  if (CCityLoad::HasInstance()) CCityLoad::GetInstance()->ResetLoadRequest();
}

LONGLONG ProgramStatsPostingHost::StatsAddressValue() { return 0; }

}  // namespace controller
