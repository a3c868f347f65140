// Start-up wiring of the request layer: its events go to the low-level and high-level event
// managers, and a statistics post names the user id the group connection holds.
#pragma once

// Called once at start-up, before the first request.
void InstallRequestLayerHooks();

// Stores the server time of the last universe reply in the setting "LastFromServer" and saves
// it; nothing while no universe reply gave one.
void SaveLastFromServerSetting();
