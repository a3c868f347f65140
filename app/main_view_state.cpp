#include "app/main_view_state.h"

#include "events/hl_events_mgr.h"

int MainViewState = 0;
bool InCity = false;
int CurrentView = 0;

void RegisterMainViewStateWithEventPump() {
  Vekra::SetHLEventMainViewStateHook([] { return MainViewState; });
}
