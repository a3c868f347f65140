// The room loads' host in tests. Each method calls the member of the same name when the test set
// it; otherwise the reader and the room are the controller's own (RoomLoadOwn, as the program's
// host gives them) and the rest does nothing: no adult display, no statistics, no web view, no
// room name to the group. Installed fresh before each test.
#pragma once

#include <functional>
#include <string>

#include "controller/room_loads.h"

namespace vektest {

class RoomLoadTestHost final : public controller::RoomLoadHost {
public:
  std::function<bool()> readerBusy;
  std::function<bool()> readerHasParser;
  std::function<void()> resetReader;
  std::function<bool(const std::string&)> startReader;
  std::function<void(int)> sleep;
  std::function<void()> keepRoomCopy;
  std::function<void()> restoreRoomCopy;
  std::function<bool(const std::wstring&)> sendVillageRequest;
  std::function<CString()> roomUrl;
  std::function<CString()> roomName;
  std::function<bool()> roomIsAdult;
  std::function<std::int32_t()> roomTemplateCityId;
  std::function<void(bool)> setAdultDisplay;
  std::function<bool()> showRoomWarning;
  std::function<void()> postPreviousCityStats;
  std::function<void(const CString&)> openInWebView;
  std::function<void(const CString&)> sendRoomNameToGroup;

  bool ReaderBusy() override { return readerBusy ? readerBusy() : controller::RoomLoadOwn::ReaderBusy(); }
  bool ReaderHasParser() override {
    return readerHasParser ? readerHasParser() : controller::RoomLoadOwn::ReaderHasParser();
  }
  void ResetReader() override {
    if (resetReader) resetReader();
    else controller::RoomLoadOwn::ResetReader();
  }
  bool StartReader(const std::string& document) override {
    return startReader ? startReader(document) : controller::RoomLoadOwn::StartReader(document);
  }
  void Sleep(int ms) override {
    if (sleep) sleep(ms);
    else controller::RoomLoadOwn::Sleep(ms);
  }
  void KeepRoomCopy() override {
    if (keepRoomCopy) keepRoomCopy();
    else controller::RoomLoadOwn::KeepRoomCopy();
  }
  void RestoreRoomCopy() override {
    if (restoreRoomCopy) restoreRoomCopy();
    else controller::RoomLoadOwn::RestoreRoomCopy();
  }
  bool SendVillageRequest(const std::wstring& url) override {
    return sendVillageRequest ? sendVillageRequest(url) : controller::RoomLoadOwn::SendVillageRequest(url);
  }
  CString RoomUrl() override { return roomUrl ? roomUrl() : controller::RoomLoadOwn::RoomUrl(); }
  CString RoomName() override { return roomName ? roomName() : controller::RoomLoadOwn::RoomName(); }
  bool RoomIsAdult() override { return roomIsAdult ? roomIsAdult() : controller::RoomLoadOwn::RoomIsAdult(); }
  std::int32_t RoomTemplateCityId() override {
    return roomTemplateCityId ? roomTemplateCityId() : controller::RoomLoadOwn::RoomTemplateCityId();
  }
  void SetAdultDisplay(bool adult) override {
    if (setAdultDisplay) setAdultDisplay(adult);
  }
  bool ShowRoomWarning() override {
    return showRoomWarning ? showRoomWarning() : controller::RoomLoadOwn::ShowRoomWarning();
  }
  void PostPreviousCityStats() override {
    if (postPreviousCityStats) postPreviousCityStats();
  }
  void OpenInWebView(const CString& url) override {
    if (openInWebView) openInWebView(url);
  }
  void SendRoomNameToGroup(const CString& name) override {
    if (sendRoomNameToGroup) sendRoomNameToGroup(name);
  }

  void Reset() { *this = RoomLoadTestHost(); }
};

inline RoomLoadTestHost& TestRoomLoadHost() {
  static RoomLoadTestHost host;
  return host;
}

}  // namespace vektest
