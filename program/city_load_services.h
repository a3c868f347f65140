// The city resource loader in the program: joined to the main controller when the shell makes
// it, driven at the start of every controller frame, and given the consumers that exist.
#pragma once

// The loader's statistics host.
void InstallCityLoadServices();
// Joins the loader to the main controller just made, with its slots, hooks and entry links.
void AttachCityLoad();

// The loader's village-file phase: the reply of a room address goes to the city as it is read,
// then the request's end.
void DoVillageFileStep();
