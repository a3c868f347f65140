// The universe server of a data folder ("--data <folder>"): "/UniverseFES/server" answers the
// browser's universe request. The route is there when the folder has its service key
// ("keys/*_private.pem", never served). The browser sends that request without a key, so the
// reply travels in raw envelopes.
#pragma once

#include <filesystem>
#include <memory>

#include "tests/service/resource_server.h"
#include "tests/service/test_service.h"

namespace vektest {

inline constexpr const char* kUniverseServerPath = "/UniverseFES/server";

// Registers the route when the folder has a key; its setup (null without a key).
std::shared_ptr<ResourceServerSetup> AddDataFolderUniverse(TestService& service, const std::filesystem::path& folder);

}  // namespace vektest
