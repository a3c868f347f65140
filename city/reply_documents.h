// The XML replies of a city that are neither its description nor the universe: which document
// a village reply or a resource is read as, and the element routines of content changes, URL
// commands, user groups and Object3D definitions, with the end-element routine of every kind.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <xercesc/sax2/Attributes.hpp>

#include "net/resource_types.h"
#include "platform/text/cstring.h"

class C3DObject;
class CCity;

// Element codes of the reply documents (the codes of the city's name tables).
namespace CityXmlCode {
inline constexpr int kQuad = 11;
inline constexpr int kArea = 13;
inline constexpr int kWindowCat = 22;
inline constexpr int kSkin = 36;
inline constexpr int kQuadLocation = 75;
inline constexpr int kQuadContent = 77;
inline constexpr int kContent = 80;
inline constexpr int kSkinNewTimestamp = 81;
inline constexpr int kQuadContentChange = 82;
inline constexpr int kContentChange = 83;
inline constexpr int kObject3D = 84;
inline constexpr int kURLCommand = 94;
inline constexpr int kSelectQuadGroup = 95;
inline constexpr int kSelectQuad = 96;
inline constexpr int kUserGroup = 97;
inline constexpr int kLayoutWall = 110;
inline constexpr int kJukeBox = 114;
inline constexpr int kJukeBoxTrack = 115;
}  // namespace CityXmlCode

inline constexpr int kXmlDocumentKindUniverse = 0;
inline constexpr int kXmlDocumentKindUrlCommand = 2;
inline constexpr int kXmlDocumentKindLanguageSave = 4;
inline constexpr int kXmlDocumentKindCityData = 5;
inline constexpr int kXmlDocumentKindUserGroup = 6;

// The kind a resource of the type is read as.
int XmlDocumentKindForResourceType(ResourceType type);

// How a village reply's text is read: as a web page, a user-group document (kind 6) or a village
// document (kind 1).
enum class EVillageReply { WebPage, UserGroup, Village };
EVillageReply ClassifyVillageReply(std::string_view text);

// What the communication layer reads when a village reply is finished.
struct CVillageReplyFlags {
  std::atomic<bool> userGroupRead{false};
  std::atomic<bool> webPage{false};
};
CVillageReplyFlags& GetVillageReplyFlags();

struct CSelectQuad {
  int quadId = 0;
  int sortOrder = 0;
  CString displayName;
};
struct CSelectQuadGroup {
  CString displayName;
  int sortOrder = 0;
  int groupId = 0;
  std::vector<CSelectQuad> quads;
};
struct CUrlCommandRecord {
  CString url;
  CString gotoWebViewUrl;
  CString message;
  int takeSelectQuadGroupTour = 0;
  bool present = false;
  std::vector<CSelectQuadGroup> groups;
  CSelectQuadGroup* current = nullptr;
};

struct CObject3DInfo {
  int objectMeshType = 0, objectKeyId = 0, objectParentKeyId = 0, boundingType = 0, lod = 0, lodChange = 0;
  int lodTime = 0, minMachineSpec = 0, maxMachineSpec = 0, lodStartVerts = 0, lodEndVerts = 0, fvf = 0;
  int mem = 0, opt = 0, show = 0, objectResourceId = 0, vertexShaderResourceId = 0, pixelShaderResourceId = 0;
  bool boundingCollidable = false, transparency = false, useDither = false, backFaceClipping = false;
  float minVisDist = 0, lodStartDistance = 0, lodEndDistance = 0;
  float posX = 0, posY = 0, posZ = 0, rotX = 0, rotY = 0, rotZ = 0, scaleX = 0, scaleY = 0, scaleZ = 0;
  // Village definitions only; hasMds tells a record read in the village form.
  std::int64_t uid = 0;
  bool hasMds = false;
  CString mds;
  CString displayName;
  float viewDistance = 0, viewAngle = 0;
  // Texture resource ids by slot (TextureResource elements of a city definition).
  std::int32_t textureResources[8] = {};
  // The scene object the 3D-object manager built, with its render item and the layer it is in.
  boost::shared_ptr<C3DObject> sceneObject;
  std::uint32_t renderItemId = 0;
  std::uint32_t renderKey = 0;
};

// What the program installs: the group session's join target. An unset hook drops what it would
// carry.
struct CityReplyHooks {
  void (*setJoinTarget)(const CString& address, std::uint16_t port, const CString& name, std::int32_t groupId,
                        std::int32_t joinUid) = nullptr;
};
void SetCityReplyHooks(const CityReplyHooks& hooks);

// The element routines. They run on the reply-parse thread; the user-interface thread reads the
// records once the parse has ended.
class CReplyDocumentReader {
public:
  // The content-change table (kind 3); nothing while a rejected root is being read.
  void ContentChangeElement(CCity& city, int code, const xercesc::Attributes& attrs);
  // The URL-command table (kind 2, or a village reply's fallback). A JukeBox replaces the juke
  // box of its id by an empty one and selects it; id 0 selects the lowest id left.
  void UrlCommandElement(int code, const xercesc::Attributes& attrs);
  // The UserGroup element: the join target goes to the group session only when the reply came
  // from a universe server.
  void UserGroupElement(const xercesc::Attributes& attrs);
  // The city's definition as filed (null for a village's, which becomes a room of the village).
  CObject3DInfo* Object3DElement(const xercesc::Attributes& attrs, bool village);
  // Quad ends finish the quad; an Area or Content end releases what was being read.
  static void EndElement(CCity& city, int kind, int code);

  // Set before a village reply is parsed: whether its address is a universe server's.
  void SetReplyFromUniverseServer(bool trusted) { m_replyFromServer = trusted; }

  // The content-change state; the city reset clears the rejected flag.
  std::int64_t contentListTimestamp = 0;
  std::int64_t locationListTimestamp = 0;
  std::int64_t contentTimestamp = 0;
  bool contentChangeRejected = false;

  // The quads whose texture window changed: the parse thread adds, the city's frame rebuilds
  // their objects, and a new scene empties the list.
  void AddChangedQuad(int quadId);
  std::vector<int> ChangedQuads() const;
  void ClearChangedQuads();

  CUrlCommandRecord urlCommand;
  std::map<int, CObject3DInfo> objects;        // by ObjectKeyID
  std::multimap<int, int> objectParents;       // ObjectParentKeyID to ObjectKeyID

private:
  bool m_firstCategory = false;
  int m_categoryPosition = 0;
  bool m_replyFromServer = false;
  mutable std::mutex m_changedLock;
  std::vector<int> m_changedQuads;
};
