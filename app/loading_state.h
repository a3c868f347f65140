// What the program loads next: a city by id, a room by id, or a place by URL, village file or
// village URL. Setting a target stops a load under way (StopLoading) and posts the process event
// that starts the new one; the load's handlers read it and clear it when the load ends.
// User-interface thread only.
#pragma once

#include <memory>

#include "platform/text/cstring.h"

class CLoadingState {
public:
  enum ETargetType { kNone = 0, kCityId = 1, kRoomId = 2, kUrl = 3, kVillageFile = 4, kVillageUrl = 5 };
  // The airport city, the fall-back of a failed load.
  static constexpr int kAirportCityId = 1000;

  void SetType1CityId(int cityId);
  void SetType2RoomId(int roomId);
  void SetType3Url(const CString& url);
  void SetType4FileUrl(const CString& fileUrl);
  void SetType5VillageUrl(const CString& villageUrl);

  // While active: the target's id (0 for the text kinds) and text. Otherwise, after a Reset, the
  // last target's id and, for a room, the stored URL.
  void GetPending(int* id, CString* text, bool* active) const;
  void GetUrl(CString* text) const;
  void GetFileUrl(CString* text) const;
  void GetVillageUrl(CString* text) const;
  bool HasUrl() const { return m_url && !m_url->IsEmpty(); }

  // The load of the target ended or was stopped; a target set after the stop stays.
  void EndLoad();
  // A city finished: remembered as the last target.
  void Reset();
  // A room finished.
  void Clear();
  void SetFailed(int id);

  int Type() const { return m_type; }
  int CityId() const { return m_cityId; }
  int RoomId() const { return m_roomId; }
  int FailedId() const { return m_failedId; }
  bool IsActive() const { return m_active; }
  void SetActive(bool active) { m_active = active; }
  bool IsStopFirst() const { return m_stopFirst; }
  bool IsOutOfCity() const { return m_outOfCity; }
  bool IsRoomTarget() const { return m_isRoom; }
  bool IsFailed() const { return m_failed; }
  bool IsFallbackStarted() const { return m_fallbackStarted; }
  void SetFallbackStarted(bool started) { m_fallbackStarted = started; }
  bool IsUserStopped() const { return m_userStopped; }
  void SetUserStopped(bool stopped) { m_userStopped = stopped; }

private:
  // A stop is queued already: noted. Otherwise, with `postStop` and a load active, one is posted.
  void NoteStop(bool postStop);
  void Started(int type, int requestCode, bool outOfCity);

  int m_type = kNone;
  int m_cityId = 0;
  int m_roomId = 0;
  int m_failedId = 0;
  int m_lastId = 0;
  std::unique_ptr<CString> m_url;
  std::unique_ptr<CString> m_fileUrl;
  std::unique_ptr<CString> m_villageUrl;
  int m_spare = 0;
  bool m_active = false;
  bool m_stopFirst = false;
  bool m_outOfCity = false;
  bool m_isRoom = false;
  bool m_failed = false;
  bool m_fallbackStarted = false;
  bool m_userStopped = false;
  bool m_lastIsRoom = false;
  bool m_hasLast = false;
};

// The program's one record.
CLoadingState& GetLoadingState();
