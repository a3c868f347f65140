// The city resource loader in the program: joined to the main controller when the shell makes
// it, driven at the start of every controller frame, and given the consumers that exist.
#pragma once

#include <memory>

class ResourceCPS;

// The loader's avatar data (the second avatar generation's definition text): held by the avatar
// data manager in place of the one it held, then read into the avatar manager's definitions.
void TakeAvatarData(std::unique_ptr<ResourceCPS> resource);

// After InstallShellServices: extends the shell's controller services.
void InstallCityLoadServices();
