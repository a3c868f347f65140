// CVillage: a small place built on a template city. It names the template city, gives some of
// the city's quads their own page content, and holds rooms: the 3D objects of its room, each a
// CRoomObject under its ObjectKeyID.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "city/room_object.h"
#include "core/singleton.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

// The page content that a village gives one quad of its template city.
struct CVillageContent {
  std::uint32_t areaManagerId = 0;  // 0: no image-map areas
  std::uint32_t quadId = 0;
  std::uint32_t contentWidth = 0;
  std::uint32_t contentHeight = 0;
  std::uint32_t isIndented = 0;
  CString clickThroughUrl;
  CString url;
  CString displayName;
};

class CVillage : public CTVekSingleton<CVillage> {
public:
  CVillage() { Clear(); }
  ~CVillage() override = default;
  CVillage(const CVillage&) = delete;
  CVillage& operator=(const CVillage&) = delete;

  void Clear();
  // Takes over another village's values and contents (not its rooms). With `requireRefreshUrl`
  // a source without a refresh URL leaves this village empty. False when nothing was copied.
  bool CopyFrom(const CVillage* source, bool requireRefreshUrl);
  // Writes the village as a village document: a leading byte 0x02, CR LF line ends, texts in
  // UTF-8 with XML escapes; only link, video and music areas, each with its media in sort order.
  // False when the file cannot be written.
  bool WriteVillageFile(const wchar_t* path) const;
  // A record under the quad id, replacing an earlier one of that quad.
  CVillageContent& AddContent(std::uint32_t quadId);
  const std::map<std::uint32_t, std::unique_ptr<CVillageContent>>& GetContents() const { return m_contents; }

  // ---- rooms, keyed by ObjectKeyID ----
  // A room object owning a copy of the description; a second object of a key replaces the first.
  CRoomObject& AddRoomObject(const CObject3DInfo& object);
  // Builds every room object's model, in key order.
  void LoadRooms(int number, void* resources, void* scene);
  // False when the village has no object of that key.
  bool UpdateRoomObject(int objectKeyId, const CRoomAppearance& appearance, const CVector3& position,
                        const CVector3& rotation, const CVector3& scale);
  bool GetRoomDisplayName(int objectKeyId, CString& name) const;
  bool GetRoomViewpoint(int objectKeyId, CVector3& eye, CVector3& target) const;
  // The smallest key; 0 without rooms.
  int GetFirstRoomKey() const { return m_rooms.empty() ? 0 : m_rooms.begin()->first; }
  std::size_t RoomCount() const { return m_rooms.size(); }
  const std::map<int, std::unique_ptr<CRoomObject>>& GetRooms() const { return m_rooms; }
  // Takes every room of the source, which keeps none; this village's own rooms go.
  void TakeRoomsFrom(CVillage& source) { m_rooms = std::move(source.m_rooms); }

  CString m_displayName;
  CString m_disclaimer;
  CString m_refreshUrl;
  std::uint64_t m_uid = 0;
  std::uint64_t m_roomId = 0;
  std::uint32_t m_templateCityId = 0;
  std::uint32_t m_languageId = 0;
  std::uint32_t m_defaultQuadId = 0;
  BYTE m_isAdult = 0;

private:
  // Appends the document text, lines ending in CR LF.
  void FormatVillageDocument(std::string& out) const;

  std::map<std::uint32_t, std::unique_ptr<CVillageContent>> m_contents;
  std::map<int, std::unique_ptr<CRoomObject>> m_rooms;
};

// The village a reply parse filled goes to the controller's village (only when it names a
// template city or a refresh URL), its rooms with it; the parse's singleton is emptied either way.
void TakeOverParsedVillage(CVillage& controllerVillage);

// The village the program is in, whose rooms the city's build step makes: the one the controller
// keeps once it has set it (null goes back), else the parse's singleton.
void SetCurrentVillage(CVillage* village);
// Goes back to the parse's singleton only while `village` is the current one (an owner that is
// going away leaves a newer owner's village in place).
void ReleaseCurrentVillage(CVillage* village);
CVillage& CurrentVillage();
