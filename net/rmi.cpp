/*
 * Keeps a map from resource type to manager in step with a resource type set and routes incoming
 * resources through it. A wire code becomes a table index, and GetManager answers null for a type
 * without a manager, which callers test for. Changing sets compares the wanted types with the
 * map's keys, so shared types keep their resources. File loading gathers resources in a list
 * shared by all interfaces, which Reset and ClearAll empty too.
 */
#include "net/rmi.h"

std::vector<std::unique_ptr<CompleteResourceCPS>>& CRMI::Pending() {
  // Never destroyed: an interface that a singleton owns may still empty it during exit.
  static auto* pending = new std::vector<std::unique_ptr<CompleteResourceCPS>>();
  return *pending;
}

CRMI::CRMI() : m_resUtils(std::make_unique<ResUtils>()) {}

CRMI::~CRMI() { Reset(); }

void CRMI::CreateManager(ResourceType type) {
  // Assigning over an entry would destroy its manager, so callers pass types that have none:
  // InitTypeSet after Reset, SetResourceTypeSet after its comparison.
  m_managers[type] = std::make_unique<CVekResourceMgr>(GetResourceTypeCode(type), type, m_defaultLanguage);
}

void CRMI::Reset() {
  m_currentSet = ResourceTypeSetEnd;
  Pending().clear();
  m_managers.clear();
}

void CRMI::InitTypeSet(bool create, ResourceTypeSet setId) {
  Reset();
  if (!create) return;
  std::set<int> types;
  GetTypesOfSet(setId, types);
  for (const int type : types) CreateManager(type);
}

void CRMI::LoadAndRefreshAll() {
  // Two passes, so that no manager refreshes before LoadAll has run on all of them.
  for (auto& [type, manager] : m_managers) manager->LoadAll();
  for (auto& [type, manager] : m_managers) manager->RefreshAll();
}

bool CRMI::ExportSet(LONG, const std::wstring&) { return true; }

void CRMI::GetTypesOfSet(ResourceTypeSet setId, std::set<int>& types) const {
  types.clear();
  if (setId == ResourceTypeSetEnd) {
    CollectResourceTypesOfSets(1, 1, types);
    return;
  }
  ResourceTypeSetRecord record;
  if (!GetResourceTypeSet(setId, record)) return;
  for (const ResourceType type : record.types) {
    if (type == ResourceTypeNone) break;
    types.insert(type);
  }
}

bool CRMI::SetResourceTypeSet(ResourceTypeSet setId, bool force) {
  if (setId == m_currentSet) return true;
  std::set<int> types;
  GetTypesOfSet(setId, types);
  std::vector<ResourceType> dropped;
  for (const auto& [type, manager] : m_managers) {
    // The erase does two jobs: 0 marks a manager whose type the new set lacks, and what is left in
    // `types` has no manager yet. With managers 2 and 5 and a new set of 5 and 9, type 2 is
    // dropped, 5 stays and 9 is created.
    if (types.erase(type) == 0) dropped.push_back(type);
  }
  // Checked in full before the first erase, so a refusal leaves the map as it was.
  if (!force) {
    for (const ResourceType type : dropped) {
      if (m_managers[type]->GetCount() != 0) return false;
    }
  }
  for (const ResourceType type : dropped) m_managers.erase(type);
  for (const int type : types) CreateManager(type);
  m_currentSet = setId;
  return true;
}

bool CRMI::AddResource(std::unique_ptr<CompleteResourceCPS> resource, bool validate, bool copyData) {
  if (!resource) return false;
  CVekResourceMgr* manager = GetManager(FindResourceTypeByCode(resource->type));
  if (!manager) return false;
  CVekResource* stored = copyData ? manager->AddComplete(resource.get()) : manager->AddTakingData(resource.get());
  if (!stored) return false;
  if (validate && !manager->Load(stored)) {
    manager->RemoveResource(stored->id);
    return false;
  }
  return true;
}

bool CRMI::LoadResourceSetFile(LONG& contentId, const std::wstring& path, bool replace, bool resourcesOnly) {
  Pending().clear();
  // A header kept from an earlier file must not pass for this file's.
  m_resUtils->Clear();
  // Collected rather than routed at once, because the managers may not exist until the header's
  // set is applied below. A failed read does not stop the later steps: what was collected is still
  // handed on.
  const bool read = m_resUtils->Load(
      path, [](std::unique_ptr<CompleteResourceCPS> resource) { Pending().push_back(std::move(resource)); },
      contentId, resourcesOnly);
  LONG headerContentId = 0;
  ResourceTypeSet setId = ResourceTypeSetEnd;
  if (m_resUtils->GetHeader(headerContentId, setId)) SetResourceTypeSet(setId, true);
  // Taken out first: a manager's hooks may empty the shared list while it is handed on.
  const auto pending = std::move(Pending());
  Pending().clear();
  for (const auto& resource : pending) {
    // An unknown code gives type 58, which has no manager, so the resource is passed over and
    // freed with the list.
    if (CVekResourceMgr* manager = GetManager(FindResourceTypeByCode(resource->type)))
      manager->AddOrReplace(resource.get(), replace);
  }
  return read;
}

void CRMI::ClearAll() {
  Pending().clear();
  for (auto& [type, manager] : m_managers) manager->RemoveAll(false);
}

void CRMI::ClearAllExceptXml() {
  const ResourceType xml = FindXmlResourceTypeOfSet(m_currentSet);
  for (auto& [type, manager] : m_managers) {
    // Without an XML type in the current set everything is cleared. Codes are compared, not
    // indexes, so another type with the same code is kept as well.
    if (xml == ResourceTypeNone || manager->GetTypeCode() != GetResourceTypeCode(xml)) manager->RemoveAll(false);
  }
}

bool CRMI::ClearType(ResourceType type) {
  CVekResourceMgr* manager = GetManager(type);
  if (!manager) return false;
  manager->RemoveAll(false);
  return true;
}

void CRMI::FreeAllData() {
  for (auto& [type, manager] : m_managers) manager->FreeAllData();
}

LONG CRMI::GetResourceCount(ResourceType type) const {
  const CVekResourceMgr* manager = GetManager(type);
  return manager ? static_cast<LONG>(manager->GetCount()) : 0;
}

bool CRMI::GetInterfaceXml(ResourceType type, std::string& xml, CString* error) const {
  const CVekResourceMgr* manager = GetManager(type);
  const CVekResource* resource = manager ? manager->GetFirst() : nullptr;
  if (!resource) {
    if (error) *error = manager ? L"Interface XML resource doesn't exist!" : L"xml manager doesn't exist!";
    return false;
  }
  // The stored length decides, not a terminator. A resource without data gives an empty text and
  // still true.
  xml.assign(reinterpret_cast<const char*>(resource->data.data.get()),
             resource->data.data ? static_cast<std::size_t>(resource->data.length) : 0);
  return true;
}

void CRMI::DoLogInMemory(const wchar_t* label, LONGLONG& total) const {
  for (const auto& [type, manager] : m_managers) manager->DoLogInMemory(label, total);
}

CVekResourceMgr* CRMI::GetManager(ResourceType type) const {
  auto it = m_managers.find(type);
  return it == m_managers.end() ? nullptr : it->second.get();
}
