/*
 * Applies XML replies to the city one element at a time. Content changes edit skins and the city's
 * current quad, URL commands build up a record, a user group is handed to an installed hook, and
 * Object3D definitions are filed by key or passed to the village. The reader carries state from
 * one element to the next (the rejected flag, the category position, the current quad group), so
 * elements must arrive in document order. The hooks and the changed-quad list have their own
 * locks; the reader's other fields have none.
 */
#include "city/reply_documents.h"

#include <mutex>

#include "city/background_music.h"
#include "city/city.h"
#include "city/village.h"
#include "core/vek_xml_parser.h"
#include "core/xml_handler.h"

namespace {

std::mutex g_replyHooksLock;
CityReplyHooks g_replyHooks;

// Returns a copy, so the lock is already released when a hook runs, and a caller's null test and
// call use the same pointer even if another thread installs new hooks in between.
CityReplyHooks ReplyHooks() {
  std::lock_guard<std::mutex> hold(g_replyHooksLock);
  return g_replyHooks;
}

using X = CXMLHandlerXerces;

// The read's result is dropped, so callers have only the string to go by; those for whom a missing
// value matters test it for empty.
CString Text(const xercesc::Attributes& attrs, const char* name) {
  CString value;
  (void)X::GetAttributeString(attrs, name, &value);
  return value;
}
int Int(const xercesc::Attributes& attrs, const char* name) { return X::GetAttributeInt(attrs, name); }
float Float(const xercesc::Attributes& attrs, const char* name) {
  return static_cast<float>(X::GetAttributeDouble(attrs, name));
}
bool Bool(const xercesc::Attributes& attrs, const char* name) { return X::GetAttributeBool(attrs, name); }

}  // namespace

void SetCityReplyHooks(const CityReplyHooks& hooks) {
  std::lock_guard<std::mutex> hold(g_replyHooksLock);
  g_replyHooks = hooks;
}

// One instance serves the whole program; it is built on the first call, which the language makes
// safe between threads.
CVillageReplyFlags& GetVillageReplyFlags() {
  static CVillageReplyFlags flags;
  return flags;
}

// Types below 24 without a case, such as 10 or 23, give kXmlDocumentKindNone.
int XmlDocumentKindForResourceType(ResourceType type) {
  switch (type) {
    case 5:  // CityData
    case 6:  // ContentList
    case 7:  // LocationList
    case 8:  // PathData
      return kXmlDocumentKindCityData;
    case 9:  // ContentChange
      return kXmlDocumentKindContentChange;
    case 14:  // Universe
      return kXmlDocumentKindUniverse;
    default:
      // SplashCityDescription and every later type are read as the universe.
      return type >= 24 ? kXmlDocumentKindUniverse : kXmlDocumentKindNone;
  }
}

// The markers are searched for anywhere in the text and with exact case, so the order decides: an
// HTML page that merely mentions <Village stays a web page, and a text with both <UserGroup and
// <Village is a user group. Empty or unrecognised text counts as a web page.
EVillageReply ClassifyVillageReply(std::string_view text) {
  auto has = [&](std::string_view what) { return text.find(what) != std::string_view::npos; };
  if (has("<!DOCTYPE HTML") || has("<!DOCTYPE html")) return EVillageReply::WebPage;
  if (has("<!DOCTYPE UserGroup>") || has("<UserGroup")) return EVillageReply::UserGroup;
  if (has("<!DOCTYPE URLCommand") || has("<URLCommand") || has("<!DOCTYPE Village") || has("<Village"))
    return EVillageReply::Village;
  return EVillageReply::WebPage;
}

void CReplyDocumentReader::ContentChangeElement(CCity& city, int code, const xercesc::Attributes& attrs) {
  using namespace CityXmlCode;
  switch (code) {
    case kContentChange: {
      const std::int64_t listStamp = X::GetAttributeInt64(attrs, "ContentListTimestamp");
      const std::int64_t stamp = X::GetAttributeInt64(attrs, "Timestamp");
      // A change applies only to the content list this reader holds, and only if its stamp differs
      // from the last one taken. With list 100 and content 7 held, (100, 8) is accepted, while
      // (100, 7) is a repeat and (99, 8) belongs to another list. The new stamp is stored here,
      // before any element of the change has been applied.
      if (listStamp == contentListTimestamp && stamp != contentTimestamp) {
        contentTimestamp = stamp;
        contentChangeRejected = false;
      } else {
        contentChangeRejected = true;
      }
      return;
    }
    default:
      break;
  }
  // A rejected change applies none of its elements.
  if (contentChangeRejected) return;
  switch (code) {
    case kWindowCat: {
      CCityQuad* quad = city.GetCurrentQuad();
      if (!quad) return;
      // The first category read for a quad wipes the old set, so a change replaces the categories
      // as a whole. A quad whose change lists none keeps what it had.
      if (!m_firstCategory) {
        m_firstCategory = true;
        quad->categories.fill(0);
        m_categoryPosition = 0;
      }
      city.AddQuadCategory(m_categoryPosition, Int(attrs, "WindowCategoryId"), Int(attrs, "SortOrder"));
      // The position stops at 3: successive categories are passed with 0, 1, 2, 3, 3 and so on.
      if (m_categoryPosition < 3) ++m_categoryPosition;
      return;
    }
    case kSkin: {
      const int skinId = Int(attrs, "SkinId");
      city.SetSkin(skinId, Text(attrs, "URL"), X::GetAttributeInt64(attrs, "Timestamp"), Int(attrs, "Width"),
                   Int(attrs, "Height"), Int(attrs, "IsNew") == 1, Int(attrs, "JPEGQuality"),
                   Float(attrs, "MinPixelVariationLarge"), Float(attrs, "MinPixelVariationThumb"),
                   Int(attrs, "IsIndented"), Int(attrs, "ContentWidth"), Int(attrs, "ContentHeight"),
                   Int(attrs, "LayoutTimeout"), Int(attrs, "LayoutMaxTimeout"));
      CCity::MarkSkinChanged(skinId);
      return;
    }
    case kSkinNewTimestamp:
      CCity::SetSkinTimestamp(Int(attrs, "SkinId"), X::GetAttributeInt64(attrs, "Timestamp"));
      return;
    case kQuadContentChange: {
      const int quadId = Int(attrs, "QuadId");
      // The setters below take no quad id, so they depend on this call having made the quad the
      // current one.
      if (!city.GetOrCreateQuad(quadId)) return;
      // A zero id or an empty text leaves the quad's value as it is, so a content change can
      // replace these fields but not blank them.
      if (const int skinId = Int(attrs, "SkinId")) city.SetQuadSkin(skinId);
      const CString name = Text(attrs, "DisplayName");
      if (!name.IsEmpty()) city.SetQuadDisplayName(name);
      const CString url = Text(attrs, "URL");
      if (!url.IsEmpty()) city.SetQuadUrl(url);
      const CString description = Text(attrs, "Description");
      if (!description.IsEmpty()) city.SetQuadDescription(description);
      const float tux = Float(attrs, "TUX"), tuy = Float(attrs, "TUY"), tvx = Float(attrs, "TVX"),
                  tvy = Float(attrs, "TVY");
      // Four zeros mean that the change brings no window; one non-zero value is enough to set all
      // four. The window is stored before the id is listed, so a thread that picks up the id does
      // not get there ahead of the new window.
      if (tux != 0 || tuy != 0 || tvx != 0 || tvy != 0) {
        city.SetQuadTextureWindow(tux, tuy, tvx, tvy);
        AddChangedQuad(quadId);
      }
      m_firstCategory = false;
      return;
    }
    default:
      return;
  }
}

// Ids are not made unique: a quad changed twice is listed twice.
void CReplyDocumentReader::AddChangedQuad(int quadId) {
  std::scoped_lock guard(m_changedLock);
  m_changedQuads.push_back(quadId);
}

// Hands out a copy, so the caller can walk it without the lock while the parse thread goes on
// adding. Reading does not empty the list.
std::vector<int> CReplyDocumentReader::ChangedQuads() const {
  std::scoped_lock guard(m_changedLock);
  return m_changedQuads;
}

void CReplyDocumentReader::ClearChangedQuads() {
  std::scoped_lock guard(m_changedLock);
  // Swapping with an empty temporary also gives back the memory, which clear() would keep.
  std::vector<int>().swap(m_changedQuads);
}

void CReplyDocumentReader::UrlCommandElement(int code, const xercesc::Attributes& attrs) {
  using namespace CityXmlCode;
  CUrlCommandRecord& r = urlCommand;
  switch (code) {
    case kURLCommand:
      r.url = Text(attrs, "URL");
      r.gotoWebViewUrl = Text(attrs, "GotoWebViewURL");
      r.message = Text(attrs, "Message");
      r.takeSelectQuadGroupTour = Int(attrs, "TakeSelectQuadGroupTour");
      r.present = true;
      return;
    case kSelectQuadGroup:
      r.groups.push_back({Text(attrs, "DisplayName"), Int(attrs, "SortOrder"), Int(attrs, "SelectQuadGroupId"), {}});
      // Adding a group can move the whole vector, so the pointer is taken afresh after each
      // push_back. Code that adds or removes groups elsewhere must reset it too.
      r.current = &r.groups.back();
      return;
    case kSelectQuad:
      // A SelectQuad that comes before any group has nowhere to go and is dropped.
      if (r.current) r.current->quads.push_back({Int(attrs, "QuadId"), Int(attrs, "SortOrder"), Text(attrs, "DisplayName")});
      return;
    case kJukeBox: {
      const auto id = static_cast<std::uint32_t>(Int(attrs, "Id"));
      Vekra::CMusicMgr& music = *Vekra::CMusicMgr::GetInstance();
      music.RemoveJukeBox(id);
      // AddTrack is given no juke box id, so the JukeBoxTrack elements that follow rely on this
      // selection.
      music.SelectJukeBox(id);
      return;
    }
    case kJukeBoxTrack: {
      const CString url = Text(attrs, "URL");
      if (!url.IsEmpty()) (void)Vekra::CMusicMgr::GetInstance()->AddTrack(url, Int(attrs, "SortOrder"));
      return;
    }
    default:
      return;
  }
}

void CReplyDocumentReader::UserGroupElement(const xercesc::Attributes& attrs) {
  // Set before the checks below, so the flag tells that the element was read, not that a join
  // target was passed on.
  GetVillageReplyFlags().userGroupRead = true;
  // Joining sends the account's identity to the address: only a universe server's reply may
  // name one.
  if (!m_replyFromServer) return;
  const CityReplyHooks hooks = ReplyHooks();
  if (!hooks.setJoinTarget) return;
  hooks.setJoinTarget(Text(attrs, "IP"), static_cast<std::uint16_t>(Int(attrs, "Port")), Text(attrs, "GroupName"),
                      Int(attrs, "GroupId"), Int(attrs, "JoinUid"));
}

CObject3DInfo* CReplyDocumentReader::Object3DElement(const xercesc::Attributes& attrs, bool village) {
  CObject3DInfo o;
  o.objectMeshType = Int(attrs, "ObjectMeshType");
  o.objectKeyId = Int(attrs, "ObjectKeyID");
  o.objectParentKeyId = Int(attrs, "ObjectParentKeyID");
  o.boundingType = Int(attrs, "BoundingType");
  o.lod = Int(attrs, "LOD");
  o.lodChange = Int(attrs, "LODChange");
  o.lodTime = Int(attrs, "LODTime");
  o.minMachineSpec = Int(attrs, "MinMachineSpec");
  o.maxMachineSpec = Int(attrs, "MaxMachineSpec");
  o.lodStartVerts = Int(attrs, "LODStartVerts");
  o.lodEndVerts = Int(attrs, "LODEndVerts");
  o.fvf = Int(attrs, "FVF");
  o.mem = Int(attrs, "MEM");
  o.opt = Int(attrs, "OPT");
  o.show = Int(attrs, "SHOW");
  o.objectResourceId = Int(attrs, "ObjectResourceID");
  o.vertexShaderResourceId = Int(attrs, "VertexShaderResourceID");
  o.pixelShaderResourceId = Int(attrs, "PixelShaderResourceID");
  o.boundingCollidable = Bool(attrs, "BoundingCollidable");
  o.transparency = Bool(attrs, "Transparency");
  o.useDither = Bool(attrs, "UseDither");
  o.backFaceClipping = Bool(attrs, "BackFaceClipping");
  o.minVisDist = Float(attrs, "MinVisDist");
  o.lodStartDistance = Float(attrs, "LODStartDistance");
  o.lodEndDistance = Float(attrs, "LODEndDistance");
  o.posX = Float(attrs, "PosX");
  o.posY = Float(attrs, "PosY");
  o.posZ = Float(attrs, "PosZ");
  o.rotX = Float(attrs, "RotX");
  o.rotY = Float(attrs, "RotY");
  o.rotZ = Float(attrs, "RotZ");
  o.scaleX = Float(attrs, "ScaleX");
  o.scaleY = Float(attrs, "ScaleY");
  o.scaleZ = Float(attrs, "ScaleZ");
  // Village definitions are linked here too, although this routine does not file them in objects,
  // so a key found through a parent may have no entry there.
  objectParents.emplace(o.objectParentKeyId, o.objectKeyId);
  if (village) {
    o.uid = X::GetAttributeInt64(attrs, "UID");
    o.mds = Text(attrs, "MDS");
    o.hasMds = true;
    o.displayName = Text(attrs, "DisplayName");
    o.viewDistance = Float(attrs, "ViewDistance");
    o.viewAngle = Float(attrs, "ViewAngle");
    (void)CVillage::GetInstance()->AddRoomObject(o);
    return nullptr;
  }
  // A new key creates an empty record, which has no scene object, so the test below carries
  // nothing over for it.
  CObject3DInfo& filed = objects[o.objectKeyId];
  // A description read again (a city reload) keeps the scene object built for the same resource:
  // dropping it here would leave its render item in the scene and build a second one.
  if (filed.sceneObject && filed.objectResourceId == o.objectResourceId) {
    o.sceneObject = filed.sceneObject;
    o.renderItemId = filed.renderItemId;
    o.renderKey = filed.renderKey;
  }
  // The whole record is replaced: texture slots filled after an earlier reading go back to 0, and
  // if the resource id has changed, the old scene object's reference and render ids are dropped.
  filed = o;
  // Map entries do not move when others are added, so the pointer stays valid until this entry is
  // erased.
  return &filed;
}

void CReplyDocumentReader::EndElement(CCity& city, int kind, int code) {
  using namespace CityXmlCode;
  if (kind == kXmlDocumentKindUniverse || kind == kXmlDocumentKindUrlCommand ||
      kind == kXmlDocumentKindLanguageSave || kind == kXmlDocumentKindUserGroup)
    return;
  switch (code) {
    case kQuad:
    case kQuadLocation:
    case kQuadContent:
    case kQuadContentChange:
    case kContentChange:
      // In a content change this runs at the end of each quad and once more at the root's end,
      // also when the change was rejected and opened no quad. FinishQuad therefore has to cope
      // with no quad being open.
      city.FinishQuad();
      return;
    case kLayoutWall:
      // The size is computed while the wall's quad is still open; neither call names a quad, so
      // the order matters.
      city.ComputeQuadSize();
      city.FinishQuad();
      return;
    default:
      return;
  }
}
