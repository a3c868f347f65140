// Typed resource managers: one CVekResourceMgr per resource type holds the program's
// CVekResource objects of that type by resource id. The base manager only stores; the scene,
// avatar and interface managers derive from it and do their work in the hooks (an operation whose
// base version does nothing or answers true).
//
// User-interface thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "net/resource_types.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"
#include "serialization/resource_messages.h"

class CVekResource : public CompleteResourceCPS {
public:
  CVekResource() = default;
  // Every field, the data bytes copied; no engine object, not used.
  explicit CVekResource(const CompleteResourceCPS& source);
  // The same, engine object id and used flag included.
  CVekResource(const CVekResource& other);
  CVekResource& operator=(const CVekResource&) = delete;
  // Type, id, language, timestamp and value5; the data bytes copied with `copyData`, otherwise
  // taken over (the source is left without data). No name; value7 and value8 0.
  CVekResource(ResourceCPS& source, bool copyData);
  // A resource made from local data: the name is the path (or text) in UTF-8, value7 0 and value8
  // 99999999, and a language of 0 becomes 1. A file that cannot be read leaves no data.
  CVekResource(const std::wstring& path, LONG id, LONG type, LONG language);
  CVekResource(const BYTE* bytes, LONG length, const std::wstring& text, LONG id, LONG type, LONG language);

  // The id of the engine object a derived manager made for the resource; 0 while none exists.
  LONG engineObjectId = 0;
  // Non-zero while the scene uses the resource.
  LONG used = 0;
};

// Equal data bytes; resources without data match nothing.
bool HaveSameData(const ResourceCPS& a, const ResourceCPS& b);

// Visitors see every resource (or every used one) through their second virtual operation.
class CVekResourceVisitor {
public:
  virtual ~CVekResourceVisitor() = default;
  virtual void Visit(CVekResource* resource) = 0;
};

class CVekResourceMgr {
public:
  CVekResourceMgr(LONG typeCode, ResourceType type, LONG defaultLanguage);
  CVekResourceMgr(const CVekResourceMgr&) = delete;
  CVekResourceMgr& operator=(const CVekResourceMgr&) = delete;

  virtual ~CVekResourceMgr();
  virtual void ResetState();
  // An existing id is kept (null returned) unless `replace` is asked and CanRemove lets it go.
  virtual CVekResource* AddCopy(const CVekResource& resource, LONG id, bool replace);
  // Null for an existing id or no bytes.
  virtual CVekResource* AddFromMemory(const BYTE* bytes, LONG length, LONG id, const std::wstring& text);
  // Null for an empty path or a file that cannot be read.
  virtual CVekResource* AddFromFile(const std::wstring& path, LONG id, bool replace);
  virtual CVekResource* AddComplete(const CompleteResourceCPS* resource);
  virtual CVekResource* AddOrReplace(const CompleteResourceCPS* resource, bool replace);
  // Takes over the source's data bytes.
  virtual CVekResource* AddTakingData(CompleteResourceCPS* resource);
  // Asked before a resource is deleted; a derived manager releases its engine object or refuses.
  virtual bool CanRemove(CVekResource* resource);
  virtual void RemoveAll(bool keepUsed);
  // Tells about (or, when AskBeforeMerge, offers to merge) every pair of resources with equal data.
  virtual void MergeMatching();
  virtual void FreeAllData();
  // The id of another resource with the same data bytes; 0 when none or `id` is absent.
  virtual LONG FindSameData(LONG id);
  virtual void LoadAll();
  // False: the resource is unusable.
  virtual bool Load(CVekResource* resource);
  virtual void SetUsedAll(LONG value);
  virtual void VisitAll(CVekResourceVisitor* visitor);
  virtual void VisitUsed(CVekResourceVisitor* visitor);
  virtual void ForEach(const std::function<void(CVekResource*)>& function);
  virtual void RefreshAll();
  virtual void Refresh(CVekResource* resource);
  virtual void ReportAll(CString& text);
  virtual void Report(CVekResource* resource, CString& text);
  virtual void DescribeAll(CString& out);
  virtual void Describe(CVekResource* resource, CString& out);
  virtual void RemoveUnused();
  virtual bool Activate(CVekResource* resource);
  virtual bool ActivateById(LONG id);
  // Called when a resource replaces an id that has no resource.
  virtual bool AdoptId(LONG oldId, CVekResource* resource);
  // Called before a replaced resource is removed.
  virtual bool RedirectReferences(CVekResource* oldResource, CVekResource* newResource);
  virtual bool AskBeforeMerge();

  CVekResource* Find(LONG id) const;
  // The resource with the smallest id.
  CVekResource* GetFirst() const;
  // The largest id; 0 when empty.
  LONG GetHighestId() const;
  // False when absent or CanRemove refuses.
  bool RemoveResource(LONG id);
  // Deletes every resource the predicate picks; CanRemove is told but cannot refuse.
  void RemoveIf(const std::function<bool(CVekResource*)>& predicate);
  // Puts the resource of `newId` in the place of `oldId`.
  bool ReplaceResource(LONG oldId, LONG newId);
  void DoLogInMemory(const wchar_t* label, LONGLONG& total) const;

  std::size_t GetCount() const { return m_resources.size(); }
  LONG GetTypeCode() const { return m_typeCode; }
  ResourceType GetResourceType() const { return m_type; }
  LONG GetDefaultLanguage() const { return m_defaultLanguage; }

private:
  // Calls `function` with each resource in id order; it may remove resources on the way.
  void Each(const std::function<void(CVekResource*)>& function);
  // Clears `id` for a new resource: false when it holds one that must stay.
  bool MakeRoom(LONG id, bool replace);
  CVekResource* Store(std::unique_ptr<CVekResource> resource);
  // One scan of MergeMatching; true when it must start again.
  bool MergePass();

  std::map<LONG, std::unique_ptr<CVekResource>> m_resources;
  LONG m_typeCode;
  LONG m_defaultLanguage;
  ResourceType m_type;
};
