// The two small documents opened like room files: a URL command and an invitation to a user
// group, told apart by the document type declaration near their start.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "controller/interface_comm_layer.h"
#include "controller/room_loads.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "platform/fs/fs.h"

namespace {

constexpr std::size_t kDeclarationSpan = 200;
constexpr int kUserGroupPollMs = 10;

}  // namespace

bool CInterfaceCommunicationLayer::DoTryProcessFileAsUserGroupOrURLCommand(const CString& path) {
  std::ifstream file(std::filesystem::path(plat::MapPath(path.str())), std::ios::binary);
  if (!file) return false;
  std::string text(kDeclarationSpan, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) return false;
  text.resize(static_cast<std::size_t>(file.gcount()));
  const bool urlCommand = text.find("<!DOCTYPE URLCommand>") != std::string::npos;
  if (!urlCommand && text.find("<!DOCTYPE UserGroup>") == std::string::npos) return false;
  if (text.size() == kDeclarationSpan) {
    file.clear();
    file.seekg(0);
    std::string whole((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return false;
    text = std::move(whole);
  }
  if (urlCommand) return DoParseCommandDocument(text);

  if (!StartRoomRead(kRoomReaderUserGroup, text)) return false;
  // A reader that never finishes leaves the document unread.
  if (!WaitForRoomRead(kRoomReaderUserGroup, kUserGroupPollMs)) return false;
  RoomLoadFlags.joinGroup = false;
  auto join = std::make_unique<Vekra::CHLJoinGroupRequest>();
  join->SetJoinHere(false);
  join->SetJoinWithoutAsking(false);
  (void)Vekra::CHLEventsMgr::GetInstance()->PostEvent(std::move(join), 0);
  return true;
}
