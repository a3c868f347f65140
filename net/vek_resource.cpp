/*
 * Keeps the resources of one type in a map that owns them by id, and runs the shared operations
 * over it. The Add methods make sure the id is free or can be cleared, build a CVekResource
 * through the constructor that copies or takes over the bytes, and hand it to Store. Pointers
 * given out stay owned by the map and die when their entry is erased. Walks that run a hook or
 * callback on every resource go through Each, which lets them erase entries. Merging redirects
 * references before the duplicate is removed.
 */
#include "net/vek_resource.h"

#include <limits>
#include <cstring>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "platform/ui/answerer.h"

namespace {

// Sizes are tested strictly against this, so the largest accepted one is 2147483646 and the cast
// to LONG cannot turn negative.
constexpr std::size_t kMaxLength = static_cast<std::size_t>(std::numeric_limits<LONG>::max());

void CopyResourceFields(const ResourceCPS& from, ResourceCPS& to) {
  to.type = from.type;
  to.id = from.id;
  to.language = from.language;
  to.timestamp = from.timestamp;
  to.value5 = from.value5;
}

// Resources the program makes itself from local data.
void SetLocal(CVekResource& resource, LONG id, LONG type, LONG language) {
  resource.id = id;
  resource.type = type;
  resource.language = language == 0 ? 1 : language;
  resource.value7 = CompleteResourceCPS::kLocalValue7;
  resource.value8 = CompleteResourceCPS::kLocalValue8;
}

}  // namespace

CVekResource::CVekResource(const CompleteResourceCPS& source) {
  CopyResourceFields(source, *this);
  data.Assign(source.data.data.get(), source.data.length);
  value7 = source.value7;
  value8 = source.value8;
  name = source.name;
}

// The cast picks the CompleteResourceCPS constructor; passing `other` as it is would make this
// constructor delegate to itself.
CVekResource::CVekResource(const CVekResource& other)
    : CVekResource(static_cast<const CompleteResourceCPS&>(other)) {
  engineObjectId = other.engineObjectId;
  used = other.used;
}

CVekResource::CVekResource(ResourceCPS& source, bool copyData) {
  CopyResourceFields(source, *this);
  if (copyData) {
    data.Assign(source.data.data.get(), source.data.length);
  } else {
    data.data = std::move(source.data.data);
    // Read before Reset below. A source without bytes gives length 0, whatever length it stated.
    data.length = data.data ? source.data.length : 0;
    source.data.Reset();
  }
}

CVekResource::CVekResource(const std::wstring& path, LONG id, LONG type, LONG language) {
  std::string bytes;
  if (plat::ReadWholeFile(path, bytes) && bytes.size() < kMaxLength)
    data.Assign(bytes.data(), static_cast<LONG>(bytes.size()));
  name = plat::WideToUtf8(path);
  SetLocal(*this, id, type, language);
}

CVekResource::CVekResource(const BYTE* bytes, LONG length, const std::wstring& text, LONG id, LONG type,
                           LONG language) {
  name = plat::WideToUtf8(text);
  data.Assign(bytes, length);
  SetLocal(*this, id, type, language);
}

bool HaveSameData(const ResourceCPS& a, const ResourceCPS& b) {
  // The lengths must agree before memcmp, which reads that many bytes from both sides; a negative
  // length would become a huge size_t.
  if (!a.data.data || !b.data.data || a.data.length <= 0 || a.data.length != b.data.length) return false;
  return std::memcmp(a.data.data.get(), b.data.data.get(), static_cast<std::size_t>(a.data.length)) == 0;
}

CVekResourceMgr::CVekResourceMgr(LONG typeCode, ResourceType type, LONG defaultLanguage)
    : m_typeCode(typeCode), m_defaultLanguage(defaultLanguage), m_type(type) {}

// During destruction virtual calls reach this class's own versions, so CanRemove answers true and
// everything is erased. A derived manager's CanRemove does not run here; one that releases engine
// objects there has to call RemoveAll from its own destructor.
CVekResourceMgr::~CVekResourceMgr() { RemoveAll(false); }

void CVekResourceMgr::Each(const std::function<void(CVekResource*)>& function) {
  // Walks by id rather than by iterator, so the function may remove any resource.
  auto it = m_resources.begin();
  while (it != m_resources.end()) {
    // Copied before the call, because the function may erase the entry `it` points to. With ids 3,
    // 7 and 9, removing 7 while visiting 3 makes lower_bound(4) land on 9.
    const LONG id = it->first;
    function(it->second.get());
    // id + 1 would overflow at the largest LONG, and no id can follow it.
    if (id == std::numeric_limits<LONG>::max()) break;
    it = m_resources.lower_bound(id + 1);
  }
}

bool CVekResourceMgr::MakeRoom(LONG id, bool replace) {
  auto it = m_resources.find(id);
  if (it == m_resources.end()) return true;
  if (!replace || !CanRemove(it->second.get())) return false;
  m_resources.erase(id);
  return true;
}

CVekResource* CVekResourceMgr::Store(std::unique_ptr<CVekResource> resource) {
  CVekResource* stored = resource.get();
  // The key comes from the resource itself, so its id must be final by now. An entry already under
  // that id would be destroyed, hence the checks in the callers.
  m_resources[stored->id] = std::move(resource);
  return stored;
}

void CVekResourceMgr::ResetState() {}

CVekResource* CVekResourceMgr::AddCopy(const CVekResource& resource, LONG id, bool replace) {
  if (!MakeRoom(id, replace)) return nullptr;
  auto copy = std::make_unique<CVekResource>(resource);
  // The copy constructor brought the source's id along, with its engine object id and used flag;
  // only the id is changed.
  copy->id = id;
  return Store(std::move(copy));
}

CVekResource* CVekResourceMgr::AddFromMemory(const BYTE* bytes, LONG length, LONG id, const std::wstring& text) {
  if (m_resources.count(id) || !bytes || length <= 0) return nullptr;
  return Store(std::make_unique<CVekResource>(bytes, length, text, id, m_typeCode, m_defaultLanguage));
}

CVekResource* CVekResourceMgr::AddFromFile(const std::wstring& path, LONG id, bool replace) {
  if (path.empty()) return nullptr;
  // A file that cannot be read must not pass for an empty resource, nor push out the one in place.
  std::string bytes;
  if (!plat::ReadWholeFile(path, bytes) || bytes.size() >= kMaxLength) return nullptr;
  if (!MakeRoom(id, replace)) return nullptr;
  // Built from the bytes already read, since the path constructor would read the file again. An
  // empty file gets this far, unlike empty memory in AddFromMemory.
  return Store(std::make_unique<CVekResource>(reinterpret_cast<const BYTE*>(bytes.data()),
                                              static_cast<LONG>(bytes.size()), path, id, m_typeCode,
                                              m_defaultLanguage));
}

// Goes through the ResourceCPS constructor, so the name, value7 and value8 are not carried over;
// AddOrReplace keeps them.
CVekResource* CVekResourceMgr::AddComplete(const CompleteResourceCPS* resource) {
  if (!resource || m_resources.count(resource->id)) return nullptr;
  // Copying leaves the source as it is.
  return Store(std::make_unique<CVekResource>(const_cast<CompleteResourceCPS&>(*resource), true));
}

CVekResource* CVekResourceMgr::AddOrReplace(const CompleteResourceCPS* resource, bool replace) {
  if (!resource || !MakeRoom(resource->id, replace)) return nullptr;
  return Store(std::make_unique<CVekResource>(*resource));
}

CVekResource* CVekResourceMgr::AddTakingData(CompleteResourceCPS* resource) {
  // Tested before the constructor runs, so a refused call leaves the source's bytes where they
  // are.
  if (!resource || m_resources.count(resource->id)) return nullptr;
  return Store(std::make_unique<CVekResource>(*resource, false));
}

bool CVekResourceMgr::CanRemove(CVekResource*) { return true; }

void CVekResourceMgr::RemoveAll(bool keepUsed) {
  Each([&](CVekResource* resource) {
    if (keepUsed && resource->used) return;
    const LONG id = resource->id;
    if (CanRemove(resource)) m_resources.erase(id);
  });
}

bool CVekResourceMgr::MergePass() {
  // A snapshot of the ids, each looked up afresh below, because the hooks behind ReplaceResource
  // may change the map.
  std::vector<LONG> ids;
  for (const auto& entry : m_resources) ids.push_back(entry.first);
  const std::wstring typeName = GetResourceTypeName(m_type);
  for (const LONG a : ids) {
    // A pair comes up in both orders. For ids 3 and 5 the first question offers to remove 5 and
    // keep 3; after a no, a later one offers to remove 3 and keep 5.
    for (const LONG b : ids) {
      CVekResource* first = Find(a);
      CVekResource* second = Find(b);
      if (a == b || !first || !second || !HaveSameData(*first, *second)) continue;
      CString text;
      if (!AskBeforeMerge()) {
        text.Format(L"Warning, Two resources have the same data %s Resource ID %d and %d.", typeName.c_str(), b, a);
        MessageBoxW(nullptr, text, L"Matching Resources", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
        continue;
      }
      text.Format(L"Two resources have the same data %s Resource ID %d and %d. Press YES to remove %d and replace it "
                  L"with %d.",
                  typeName.c_str(), b, a, b, a);
      if (MessageBoxW(nullptr, text, L"Matching Resources", MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) != IDYES)
        continue;
      if (!ReplaceResource(b, a)) {
        MessageBoxW(nullptr, L"Failed to merge matching resources", L"Error, Merge Matching Resources",
                    MB_OK | MB_ICONERROR);
      }
      // Starting over while the pair is still there would ask the same question for ever.
      if (!Find(b)) return true;
    }
  }
  return false;
}

void CVekResourceMgr::MergeMatching() {
  // MergePass answers true only once the replaced id is gone, so the loop ends at the first pass
  // that removes nothing.
  while (MergePass()) {
  }
}

void CVekResourceMgr::FreeAllData() {
  // The resources stay in the map without bytes, so HaveSameData no longer matches them and
  // DoLogInMemory skips them.
  for (auto& entry : m_resources) entry.second->data.Reset();
}

LONG CVekResourceMgr::FindSameData(LONG id) {
  const CVekResource* resource = Find(id);
  if (!resource) return 0;
  for (const auto& entry : m_resources) {
    if (entry.first != id && HaveSameData(*resource, *entry.second)) return entry.first;
  }
  return 0;
}

void CVekResourceMgr::LoadAll() {
  Each([&](CVekResource* resource) { Load(resource); });
}

bool CVekResourceMgr::Load(CVekResource*) { return true; }

void CVekResourceMgr::SetUsedAll(LONG value) {
  for (auto& entry : m_resources) entry.second->used = value;
}

void CVekResourceMgr::VisitAll(CVekResourceVisitor* visitor) {
  if (!visitor) return;
  Each([&](CVekResource* resource) { visitor->Visit(resource); });
}

void CVekResourceMgr::VisitUsed(CVekResourceVisitor* visitor) {
  if (!visitor) return;
  Each([&](CVekResource* resource) {
    if (resource->used) visitor->Visit(resource);
  });
}

void CVekResourceMgr::ForEach(const std::function<void(CVekResource*)>& function) {
  if (function) Each(function);
}

void CVekResourceMgr::RefreshAll() {
  Each([&](CVekResource* resource) { Refresh(resource); });
}

void CVekResourceMgr::Refresh(CVekResource*) {}

void CVekResourceMgr::ReportAll(CString& text) {
  Each([&](CVekResource* resource) { Report(resource, text); });
}

void CVekResourceMgr::Report(CVekResource*, CString&) {}

void CVekResourceMgr::DescribeAll(CString& out) {
  Each([&](CVekResource* resource) { Describe(resource, out); });
}

void CVekResourceMgr::Describe(CVekResource*, CString&) {}

void CVekResourceMgr::RemoveUnused() {}

bool CVekResourceMgr::Activate(CVekResource*) { return true; }

bool CVekResourceMgr::ActivateById(LONG id) {
  CVekResource* resource = Find(id);
  return resource && Activate(resource);
}

bool CVekResourceMgr::AdoptId(LONG, CVekResource*) { return true; }

bool CVekResourceMgr::RedirectReferences(CVekResource*, CVekResource*) { return true; }

bool CVekResourceMgr::AskBeforeMerge() { return false; }

CVekResource* CVekResourceMgr::Find(LONG id) const {
  auto it = m_resources.find(id);
  return it == m_resources.end() ? nullptr : it->second.get();
}

CVekResource* CVekResourceMgr::GetFirst() const {
  return m_resources.empty() ? nullptr : m_resources.begin()->second.get();
}

LONG CVekResourceMgr::GetHighestId() const { return m_resources.empty() ? 0 : m_resources.rbegin()->first; }

bool CVekResourceMgr::RemoveResource(LONG id) {
  CVekResource* resource = Find(id);
  if (!resource || !CanRemove(resource)) return false;
  m_resources.erase(id);
  return true;
}

void CVekResourceMgr::RemoveIf(const std::function<bool(CVekResource*)>& predicate) {
  if (!predicate) return;
  Each([&](CVekResource* resource) {
    if (!predicate(resource)) return;
    const LONG id = resource->id;
    CanRemove(resource);
    m_resources.erase(id);
  });
}

bool CVekResourceMgr::ReplaceResource(LONG oldId, LONG newId) {
  CVekResource* replacement = Find(newId);
  if (!replacement) return false;
  CVekResource* old = Find(oldId);
  if (!old) return AdoptId(oldId, replacement);
  // The hook runs while both resources are still alive. If it refuses, nothing is removed.
  if (!RedirectReferences(old, replacement)) return false;
  if (!RemoveResource(oldId)) {
    // The references have already moved, so a refused removal only warns and the call still
    // answers true; the old resource stays in the map.
    MessageBoxW(nullptr, L"Failed to remove resource after replacing. You should run 'Resources->Remove Unused'",
                L"Warning", MB_OK | MB_ICONWARNING | MB_TASKMODAL);
  }
  return true;
}

void CVekResourceMgr::DoLogInMemory(const wchar_t*, LONGLONG& total) const {
  for (const auto& entry : m_resources) {
    // Adds to the caller's total without clearing it, so one total can run over several managers;
    // its 64 bits leave room for many LONG lengths.
    if (entry.second->data.data) total += entry.second->data.length;
  }
}
