// vek-test-service: the loopback test service as a program. Prints its port on the first line of
// standard output and serves until SIGINT or SIGTERM.
//   --proxy          also act as a forward proxy (to 127.0.0.1 only)
//   --data <folder>  serve the folder's files by their relative path, and the resource servers
//                    of its manifest signed with the folder's key
//   --not-found <path>  answer 404 at that path whatever else would (repeatable): a page gone
//   --slow <path> <ms>  answer the data folder's file at that path only after a pause (repeatable)
//   --port <n>       listen on that port, not a free one (a second run serving the same URLs)
//   --log            on stopping, write every request received ("METHOD path") to stderr
//   --groups         also run a group server; its port fills the data's @GROUPS_PORT@
//   --group-members  with --groups: two scripted members join it (a guide who leads the party
//                    and a walker who answers whispers), both in the airport city; the guide and
//                    a member away are the buddies of whoever joins after them
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/service/data_folder.h"
#include "tests/service/data_folder_universe.h"
#include "tests/service/group_members.h"
#include "tests/service/group_server.h"
#include "tests/service/test_service.h"

int main(int argc, char** argv) {
  bool proxy = false;
  bool log = false;
  bool groups = false;
  bool members = false;
  const char* data = nullptr;
  std::uint16_t port = 0;
  std::vector<std::string> notFound;
  std::vector<std::pair<std::string, int>> slow;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--proxy") == 0) {
      proxy = true;
    } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      data = argv[++i];
    } else if (std::strcmp(argv[i], "--not-found") == 0 && i + 1 < argc && argv[i + 1][0] == '/') {
      notFound.emplace_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--slow") == 0 && i + 2 < argc && argv[i + 1][0] == '/' &&
               std::atoi(argv[i + 2]) > 0) {
      slow.emplace_back(argv[i + 1], std::atoi(argv[i + 2]));
      i += 2;
    } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0 &&
               std::atoi(argv[i + 1]) < 65536) {
      port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--log") == 0) {
      log = true;
    } else if (std::strcmp(argv[i], "--groups") == 0) {
      groups = true;
    } else if (std::strcmp(argv[i], "--group-members") == 0) {
      members = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--proxy] [--data <folder>] [--port <n>] [--not-found </path>]... [--slow </path> <ms>]... [--log]"
                   " [--groups [--group-members]]\n",
                   argv[0]);
      return 2;
    }
  }
  if (members && !groups) {
    std::fprintf(stderr, "%s: --group-members needs --groups\n", argv[0]);
    return 2;
  }
  if (data && !std::filesystem::is_directory(data)) {
    std::fprintf(stderr, "%s: no such folder: %s\n", argv[0], data);
    return 2;
  }
  // Blocked before the service's threads start, so they inherit the mask and sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<vektest::TestService> listening;
  try {
    listening = std::make_unique<vektest::TestService>(std::vector<std::string>{"127.0.0.1"}, port);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 2;
  }
  vektest::TestService& service = *listening;
  service.RouteEcho("/echo");
  service.SetProxyMode(proxy);
  std::unique_ptr<vektest::GroupServer> groupServer;
  std::vector<std::unique_ptr<vektest::ScriptedMember>> scripted;
  try {
    if (groups) {
      vektest::GroupServer::Options options;
      options.groupName = "Sample party";
      // What the party's creator is offered to send to a friend.
      options.invitationLink = "http://127.0.0.1:" + std::to_string(service.Port()) + "/pages/index.html";
      groupServer = std::make_unique<vektest::GroupServer>(options);
    }
    const std::uint16_t groupsPort = groupServer ? groupServer->Port() : 0;
    if (data) {
      (void)vektest::AddDataFolder(service, data, groupsPort);
      (void)vektest::AddDataFolderUniverse(service, data, groupsPort);
    }
    // The airport city: where the browser arrives.
    if (members) {
      scripted = vektest::StartScriptedMembers(groupsPort, 1000);
      // The sample account's buddies, whom whoever joins next finds in the buddies list: the guide
      // (on line) and a member who is away. The walker is left for the user to ask.
      vektest::AnswerAsBuddies(*groupServer, {scripted.front()->UserId(), vektest::kAwayBuddy});
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 2;
  }
  for (const std::string& path : notFound) service.RouteStatus(path, 404, "not found");
  for (const auto& [path, pause] : slow) {
    if (!data) break;
    const int ms = pause;
    const std::filesystem::path file = std::filesystem::path(data) / path.substr(1);
    if (path.find("..") != std::string::npos || vektest::FileHoldsPrivateKey(file)) continue;
    service.Route(path, [file, ms](const vektest::ServiceRequest&, vektest::ServiceResponse& response) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        response.status = 404;
        return;
      }
      response.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      response.headers.emplace_back("Content-Type", vektest::ContentTypeOf(file));
    });
  }
  std::printf("%u\n", static_cast<unsigned>(service.Port()));
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  scripted.clear();
  if (groupServer) groupServer->Stop();
  service.Stop();
  if (log)
    for (const vektest::ServiceRequest& request : service.Requests())
      std::fprintf(stderr, "%s %s\n", request.method.c_str(), request.path.c_str());
  return 0;
}
