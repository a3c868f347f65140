// The city resource loader in the program: joined to the main controller when the shell makes
// it, driven at the start of every controller frame, and given the consumers that exist.
#pragma once

// After InstallShellServices: extends the shell's controller services.
void InstallCityLoadServices();

// The loader's village-file phase: the reply of a room address goes to the city as it is read,
// then the request's end.
void DoVillageFileStep();
