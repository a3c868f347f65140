/*
 * Keeps the items of one interface definition in maps by id, next to a holder with the XML and
 * pictures they refer to. Loading fills the holder from the resource cache or a file, then
 * DoParseXml picks the XML text and has the parser add the items back into this manager.
 * ResourceIndex links pictures to the images using them; it must follow the image map, as in-use
 * marking and the search for missing pictures both rely on it. The typed managers differ mainly in
 * the resource set and XML type they choose.
 */
#include "ifd/interface_mgr.h"

#include <iterator>

#include "ifd/ifd_xml_parser.h"
#include "net/res_man.h"
#include "platform/text/format.h"

namespace IFD {

namespace {

constexpr const wchar_t* kInterfaceTypeNames[IFGeneric] = {
    L"SplashPage", L"GroupChat", L"Templates", L"AvatarCreate", L"AvatarSelection", L"Buddies",
};

// Resource types and sets named by the definition manager.
constexpr ResourceType kSplashXml = 16, kAvatarCreateXml = 31, kAvatarSelectionXml = 29;
constexpr ResourceType kAvatarCreateXml2 = 46, kAvatarSelectionXml2 = 44;
constexpr ResourceTypeSet kSplashSet = 4, kAvatarCreateSet = 1, kAvatarSelectionSet = 2;
constexpr ResourceTypeSet kAvatarCreateSet38 = 9, kAvatarSelectionSet38 = 10;

// The map is ordered, so its last key is the highest id: 3 and 7 give 7. An empty map gives 0,
// which no stored item can have.
template <class Map>
unsigned LastId(const Map& map) {
  return map.empty() ? 0 : map.rbegin()->first;
}

// The shared gate for new items: null, id 0 and a taken id are refused, and the item then stays
// with the caller. On success the caller's pointer is left empty.
template <class Item>
bool Store(std::map<unsigned, std::unique_ptr<Item>>& map, std::unique_ptr<Item>& item) {
  if (!item || item->Id == 0 || map.count(item->Id) != 0) return false;
  const unsigned id = item->Id;
  map.emplace(id, std::move(item));
  return true;
}

template <class Map>
bool Remove(Map& map, unsigned id) {
  auto it = map.find(id);
  if (it == map.end()) return false;
  map.erase(it);
  return true;
}

void SetError(CString* error, const std::wstring& text) {
  if (error) *error = text;
}

}  // namespace

// Needs a non-null record; LoadResources filters out null ones first. A record that already is the
// complete kind is passed on as the same object, and release gives up the old ownership so it is
// not deleted twice. Any other has its fields copied and its data moved.
std::unique_ptr<CompleteResourceCPS> ToCompleteResource(std::unique_ptr<ResourceCPS> record) {
  if (auto* complete = dynamic_cast<CompleteResourceCPS*>(record.get())) {
    (void)record.release();
    return std::unique_ptr<CompleteResourceCPS>(complete);
  }
  auto complete = std::make_unique<CompleteResourceCPS>();
  complete->type = record->type;
  complete->id = record->id;
  complete->language = record->language;
  complete->timestamp = record->timestamp;
  complete->value5 = record->value5;
  complete->data.data = std::move(record->data.data);
  complete->data.length = record->data.length;
  // The bytes have moved on, so the old record must not go on claiming a length.
  record->data.length = 0;
  return complete;
}

// The table position is the enum value, so the names must keep the enum's order. A null name
// matches nothing and gives IFGeneric.
IFInterfaceType GetInterfaceTypeByName(const wchar_t* name) {
  for (int i = 0; i < IFGeneric; ++i) {
    if (EqualsNoCase(name, kInterfaceTypeNames[i])) return static_cast<IFInterfaceType>(i);
  }
  return IFGeneric;
}

const wchar_t* GetInterfaceTypeName(int type) {
  return type >= 0 && type < IFGeneric ? kInterfaceTypeNames[type] : nullptr;
}

CInterfaceMgr::CInterfaceMgr(unsigned id, IFInterfaceType type)
    : m_type(type), m_rmi(std::make_unique<CIF3DRMI>()), m_id(id) {
  if (const wchar_t* name = GetInterfaceTypeName(type)) Name = name;
}

// Items go before the resource holder they refer to.
CInterfaceMgr::~CInterfaceMgr() {
  DetachAll();
  ClearItems();
  if (m_rmi) m_rmi->ClearAll();
  m_rmi.reset();
}

// The type must be one with a name, since the lookup returns null for IFGeneric and a string
// cannot be assigned from null. ResourceTypeSetEnd leaves the holder's current set alone.
void CInterfaceMgr::SetKind(IFInterfaceType type, ResourceTypeSet set, ResourceType xmlType) {
  m_type = type;
  Name = GetInterfaceTypeName(type);
  if (set != ResourceTypeSetEnd) (void)m_rmi->SetResourceTypeSet(set, true);
  m_xmlResourceType = xmlType;
}

// ---- items ----

bool CInterfaceMgr::AddImage(std::unique_ptr<CImage> image) {
  // Key and id are read first because a successful Store empties the pointer.
  const std::uint64_t key = image ? image->ImgResource.GetKey() : 0;
  const unsigned id = image ? image->Id : 0;
  if (!Store(Images, image)) return false;
  ResourceIndex.emplace(key, id);
  return true;
}

bool CInterfaceMgr::AddText(std::unique_ptr<CText> text) { return Store(Texts, text); }

bool CInterfaceMgr::AddTriggerArea(std::unique_ptr<CTriggerArea> area) { return Store(TriggerAreas, area); }

bool CInterfaceMgr::AddAction(std::unique_ptr<CAction> action) { return Store(Actions, action); }

bool CInterfaceMgr::AddLoadEvent(std::unique_ptr<CLoadEvent> event) { return Store(LoadEvents, event); }

CImage* CInterfaceMgr::GetImage(unsigned id) const {
  auto it = Images.find(id);
  return it == Images.end() ? nullptr : it->second.get();
}

CTriggerArea* CInterfaceMgr::GetTriggerArea(unsigned id) const {
  auto it = TriggerAreas.find(id);
  return it == TriggerAreas.end() ? nullptr : it->second.get();
}

bool CInterfaceMgr::RemoveImage(unsigned id) {
  auto it = Images.find(id);
  if (it == Images.end()) return false;
  const std::uint64_t key = it->second->ImgResource.GetKey();
  // Several images can share one picture and so one key. Only the entry with this id is erased, so
  // the picture still counts as referenced by the others.
  const auto [first, last] = ResourceIndex.equal_range(key);
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second == id) {
      ResourceIndex.erase(entry);
      break;
    }
  }
  Images.erase(it);
  return true;
}

bool CInterfaceMgr::RemoveText(unsigned id) { return Remove(Texts, id); }

bool CInterfaceMgr::RemoveTriggerArea(unsigned id) { return Remove(TriggerAreas, id); }

bool CInterfaceMgr::RemoveAction(unsigned id) { return Remove(Actions, id); }

unsigned CInterfaceMgr::GetLastImageId() const { return LastId(Images); }
unsigned CInterfaceMgr::GetLastTextId() const { return LastId(Texts); }
unsigned CInterfaceMgr::GetLastTriggerAreaId() const { return LastId(TriggerAreas); }
unsigned CInterfaceMgr::GetLastActionId() const { return LastId(Actions); }

bool CInterfaceMgr::IsResourceReferenced(unsigned typeCode, unsigned resourceId) const {
  // Type code in the upper 32 bits, id in the lower: code 3 and id 5 give 12884901893. The cast
  // comes before the shift, as a 32-bit value cannot be shifted by 32.
  return ResourceIndex.count((static_cast<std::uint64_t>(typeCode) << 32) + resourceId) != 0;
}

void CInterfaceMgr::ClearImages() {
  DetachAll();
  Images.clear();
}

void CInterfaceMgr::ClearTexts() {
  DetachAll();
  Texts.clear();
}

void CInterfaceMgr::ClearTriggerAreas() {
  DetachAll();
  TriggerAreas.clear();
}

void CInterfaceMgr::ClearActions() {
  DetachAll();
  Actions.clear();
}

void CInterfaceMgr::ClearLoadEvents() {
  DetachAll();
  LoadEvents.clear();
}

void CInterfaceMgr::ClearItems() {
  DetachAll();
  ResourceIndex.clear();
  ClearImages();
  ClearTexts();
  ClearTriggerAreas();
  ClearActions();
  ClearLoadEvents();
}

// Held resources are not touched; only the items go and the version restarts.
void CInterfaceMgr::ClearAll() {
  ClearItems();
  Version = 1;
}

void CInterfaceMgr::WriteExtraAttributes(std::string&) const {}

// ---- resources ----

bool CInterfaceMgr::AddResource(std::unique_ptr<CompleteResourceCPS> record, bool checkDuplicate) {
  return AddResourceWithMode(std::move(record), checkDuplicate, true);
}

bool CInterfaceMgr::AddResourceWithMode(std::unique_ptr<CompleteResourceCPS> record, bool checkDuplicate,
                                        bool mode) {
  if (!m_rmi) return false;
  return m_rmi->AddResource(std::move(record), checkDuplicate, mode);
}

// Refills the holder from the cache for its current set. The holder is cleared before the set is
// examined, so a failure over a missing XML type or set leaves it cleared.
bool CInterfaceMgr::LoadResources(bool keepXml, ResMan* resMan, int selector1, int selector2, CString* error) {
  if (!resMan) {
    SetError(error, L"Resource manager pointer is NULL!");
    return false;
  }
  if (keepXml)
    m_rmi->ClearAllExceptXml();
  else
    m_rmi->ClearAll();
  const ResourceTypeSet set = m_rmi->GetCurrentTypeSet();
  const ResourceType xml = FindXmlResourceTypeOfSet(set);
  if (xml == ResourceTypeNone) {
    SetError(error, plat::Format(L"There is no xml type defined for %s", GetResourceTypeSetName(set).c_str()));
    return false;
  }
  ResourceTypeSetRecord record;
  if (!GetResourceTypeSet(set, record)) {
    SetError(error,
             plat::Format(L"There is no resources type sets defined for %s", GetResourceTypeSetName(set).c_str()));
    return false;
  }
  const LONG xmlCode = GetResourceTypeCode(xml);
  for (const ResourceType type : record.types) {
    // The none value ends the list early.
    if (type == ResourceTypeNone) break;
    const LONG code = GetResourceTypeCode(type);
    // The kept XML is still in the holder, so its type is not fetched again.
    if (keepXml && code == xmlCode) continue;
    ResCache::ResourceList list;
    resMan->ListCachedResources(selector1, selector2, code, list);
    for (auto& cached : list) {
      if (cached) (void)m_rmi->AddResource(ToCompleteResource(std::move(cached)), true, true);
    }
  }
  return true;
}

// Only a null resource manager stops this early. The outcome of the load is not checked; whether
// an XML text can be found afterwards decides the result.
bool CInterfaceMgr::LoadFromResources(ResMan* resMan, int selector1, int selector2, CString* error) {
  if (!resMan) {
    SetError(error, L"Resource manager pointer is NULL!");
    return false;
  }
  (void)LoadResources(false, resMan, selector1, selector2, error);
  return DoParseXml(error);
}

bool CInterfaceMgr::LoadFromFile(const CString& path, CString* error) {
  m_rmi->ClearAll();
  LONG contentId = 0;
  (void)m_rmi->LoadResourceSetFile(contentId, path.str(), false, false);
  m_resourceSetHeader = contentId;
  return DoParseXml(error);
}

// Returns true once an XML text was found, even if parsing it broke off, and false when there was
// none.
bool CInterfaceMgr::DoParseXml(CString* error) {
  const ResourceTypeSet set = m_rmi->GetCurrentTypeSet();
  const ResourceType xml = FindResourceTypeOfKind(set, ResourceTypeKind::Xml);
  std::string text;
  if (xml == ResourceTypeNone) {
    // A holder without an XML type of its own: the older interfaces' texts, in turn.
    struct Fallback {
      ResourceType type;
      ResourceTypeSet set;
    };
    constexpr Fallback kFallbacks[] = {
        {kSplashXml, kSplashSet}, {kAvatarCreateXml, kAvatarCreateSet}, {kAvatarSelectionXml, kAvatarSelectionSet}};
    bool found = false;
    // Order matters: the first type with a text wins, and its set becomes the holder's current
    // one, which MarkResourcesInUse then walks.
    for (const Fallback& fallback : kFallbacks) {
      if (m_rmi->GetInterfaceXml(fallback.type, text, error)) {
        (void)m_rmi->SetResourceTypeSet(fallback.set, true);
        m_xmlResourceType = fallback.type;
        found = true;
        break;
      }
    }
    if (!found) return false;
  } else {
    if (!m_rmi->GetInterfaceXml(xml, text, error)) return false;
    (void)m_rmi->SetResourceTypeSet(set, true);
    m_xmlResourceType = xml;
  }
  // A text that breaks off keeps what was read before the break: the definition is shown as far
  // as it goes, and nothing of it is marked in use.
  if (CIFDXMLParser::GetInstance()->Parse(text, this, nullptr, nullptr, nullptr)) MarkResourcesInUse();
  return true;
}

void CInterfaceMgr::MarkResourcesInUse() {
  if (CVekResourceMgr* manager = m_rmi->GetManager(m_xmlResourceType)) {
    if (CVekResource* first = manager->GetFirst()) first->used = 1;
  }
  std::set<int> types;
  m_rmi->GetTypesOfSet(m_rmi->GetCurrentTypeSet(), types);
  for (const int type : types) {
    // Other types keep the mark they have; only pictures are judged by whether an image refers to
    // them.
    if (GetResourceTypeKind(type) != ResourceTypeKind::Texture) continue;
    CVekResourceMgr* manager = m_rmi->GetManager(type);
    if (!manager) continue;
    // Every held picture with an id from 1 up; walking the held ones keeps a huge id cheap.
    manager->ForEach([&](CVekResource* resource) {
      if (resource->id < 1) return;
      const bool referenced = IsResourceReferenced(static_cast<unsigned>(resource->type),
                                                   static_cast<unsigned>(resource->id));
      resource->used = referenced ? 1 : 0;
    });
  }
}

// Collects keys of pictures that images need but the holder lacks, and returns true when there are
// none.
bool CInterfaceMgr::GetMissingResources(std::set<std::uint64_t>& missing) const {
  std::set<std::uint64_t> keys;
  // Jumps from one distinct key to the next, so a picture shared by ten images is examined once,
  // through the first of them.
  for (auto it = ResourceIndex.begin(); it != ResourceIndex.end(); it = ResourceIndex.upper_bound(it->first)) {
    const CImage* image = GetImage(it->second);
    if (image && image->ImgResource.Type == ImageResourceNormal) keys.insert(it->first);
  }
  missing.clear();
  for (const std::uint64_t key : keys) {
    // Splits the key again: 12884901893 gives code 3 and id 5.
    const LONG code = static_cast<LONG>(static_cast<std::uint32_t>(key >> 32));
    const LONG id = static_cast<LONG>(static_cast<std::uint32_t>(key));
    const ResourceType type = FindResourceTypeByCode(code);
    const CVekResourceMgr* manager = type == ResourceTypeNone ? nullptr : m_rmi->GetManager(type);
    // An unknown type code, a type without a manager and an id not held all count as missing.
    if (!manager || !manager->Find(id)) missing.insert(key);
  }
  return missing.empty();
}

// ---- typed managers ----

CSplashMgr::CSplashMgr(unsigned id) : CInterfaceMgr(id, IFSplashPage) {
  SetKind(IFSplashPage, kSplashSet, kSplashXml);
}

void CSplashMgr::ClearAll() {
  CInterfaceMgr::ClearAll();
  InitialDisplayPoint = 0;
}

void CSplashMgr::MarkResourcesInUse() {
  // Set after the base pass, which writes 0 on unreferenced pictures and could otherwise undo the
  // mark.
  CInterfaceMgr::MarkResourcesInUse();
  (void)m_rmi->MarkCitySplashInUse(true);
}

void CSplashMgr::WriteExtraAttributes(std::string& out) const {
  WriteAttributeUnsigned(out, "InitialDisplayPoint", InitialDisplayPoint);
}

CGroupChatMgr::CGroupChatMgr(unsigned id) : CInterfaceMgr(id, IFGroupChat) {
  // Uses the same set and XML type as the splash page.
  SetKind(IFGroupChat, kSplashSet, kSplashXml);
}

CTemplateMgr::CTemplateMgr(unsigned id) : CInterfaceMgr(id, IFTemplates) {
  // Chooses no set of its own, so the holder's stays as constructed.
  SetKind(IFTemplates, ResourceTypeSetEnd, kSplashXml);
}

CAvatarCreateMgr::CAvatarCreateMgr(unsigned id) : CInterfaceMgr(id, IFAvatarCreate) {
  SetKind(IFAvatarCreate, kAvatarCreateSet38, kAvatarCreateXml2);
}

CAvatarSelectionMgr::CAvatarSelectionMgr(unsigned id) : CInterfaceMgr(id, IFAvatarSelection) {
  SetKind(IFAvatarSelection, kAvatarSelectionSet38, kAvatarSelectionXml2);
}

}  // namespace IFD
