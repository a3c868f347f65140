/*
 * Answers the controller's room loading with the program's own parts. Reader, room copy, request
 * and room questions go unchanged to RoomLoadOwn, while the adult display, the web view address,
 * the statistics and the room's name for the group go to the main view's state, the statistics
 * posting and the group session. InstallProgramHooks hands the single host over at start-up.
 */
#include "program/room_load_host.h"

#include "app/main_view_state.h"
#include "controller/stats_posting.h"
#include "groups/groups.h"

namespace controller {

// The RoomLoadOwn:: qualifier is essential here and below: a plain ReaderBusy() would call this
// same method again without end.
bool ProgramRoomLoadHost::ReaderBusy() { return RoomLoadOwn::ReaderBusy(); }
bool ProgramRoomLoadHost::ReaderHasParser() { return RoomLoadOwn::ReaderHasParser(); }
void ProgramRoomLoadHost::ResetReader() { RoomLoadOwn::ResetReader(); }
bool ProgramRoomLoadHost::StartReader(const std::string& document) { return RoomLoadOwn::StartReader(document); }
void ProgramRoomLoadHost::Sleep(int ms) { RoomLoadOwn::Sleep(ms); }
void ProgramRoomLoadHost::KeepRoomCopy() { RoomLoadOwn::KeepRoomCopy(); }
void ProgramRoomLoadHost::RestoreRoomCopy() { RoomLoadOwn::RestoreRoomCopy(); }
bool ProgramRoomLoadHost::SendVillageRequest(const std::wstring& url) { return RoomLoadOwn::SendVillageRequest(url); }
CString ProgramRoomLoadHost::RoomUrl() { return RoomLoadOwn::RoomUrl(); }
CString ProgramRoomLoadHost::RoomName() { return RoomLoadOwn::RoomName(); }
bool ProgramRoomLoadHost::RoomIsAdult() { return RoomLoadOwn::RoomIsAdult(); }
std::int32_t ProgramRoomLoadHost::RoomTemplateCityId() { return RoomLoadOwn::RoomTemplateCityId(); }
void ProgramRoomLoadHost::SetAdultDisplay(bool adult) { ViewAdultDisplay = adult; }
bool ProgramRoomLoadHost::ShowRoomWarning() { return RoomLoadOwn::ShowRoomWarning(); }
void ProgramRoomLoadHost::PostPreviousCityStats() { GetStatsPosting().DoPostPreviousCityStatsOfLayer(); }
// The view keeps the address; the start-in-web-view flag is only a start page's.
void ProgramRoomLoadHost::OpenInWebView(const CString& url) { StartInWebViewAddress = url; }
void ProgramRoomLoadHost::SendRoomNameToGroup(const CString& name) {
  Vekra::CGroups::GetInstance()->DoSendRoomName(&name);
}

// The host is made at the first call and stays until exit, so the reference may be kept.
ProgramRoomLoadHost& TheProgramRoomLoadHost() {
  static ProgramRoomLoadHost host;
  return host;
}

}  // namespace controller
