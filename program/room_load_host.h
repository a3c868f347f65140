// The room loads' host: the controller's own room reader and room, the view's adult display and
// web-view address, the statistics of the city left and the party's room name.
#pragma once

#include "controller/room_loads.h"

namespace controller {

class ProgramRoomLoadHost : public RoomLoadHost {
public:
  bool ReaderBusy() override;
  bool ReaderHasParser() override;
  void ResetReader() override;
  bool StartReader(const std::string& document) override;
  void Sleep(int ms) override;
  void KeepRoomCopy() override;
  void RestoreRoomCopy() override;
  bool SendVillageRequest(const std::wstring& url) override;
  CString RoomUrl() override;
  CString RoomName() override;
  bool RoomIsAdult() override;
  std::int32_t RoomTemplateCityId() override;
  void SetAdultDisplay(bool adult) override;
  bool ShowRoomWarning() override;
  void PostPreviousCityStats() override;
  void OpenInWebView(const CString& url) override;
  void SendRoomNameToGroup(const CString& name) override;
};

ProgramRoomLoadHost& TheProgramRoomLoadHost();

}  // namespace controller
