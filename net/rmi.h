// The resource-manager interface: one typed manager per resource type of its current resource
// type set, each received resource routed to the manager of its type, and resource-set files
// loaded into them. The city, avatar and in-scene interface derive their own interfaces from it.
//
// User-interface thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/res_utils.h"
#include "net/resource_types.h"
#include "net/vek_resource.h"
#include "platform/text/cstring.h"

class CRMI {
public:
  CRMI();
  CRMI(const CRMI&) = delete;
  CRMI& operator=(const CRMI&) = delete;

  virtual ~CRMI();
  // Drops every manager; with `create`, one manager per type of the set (16: every set with the
  // universe or the startup flag). The current set stays 16.
  virtual void InitTypeSet(bool create, ResourceTypeSet setId);
  virtual void LoadAndRefreshAll();
  virtual bool ExportSet(LONG id, const std::wstring& folder);

  // No managers, no pending resources, current set 16.
  void Reset();
  // Keeps the managers of types the set shares, drops the others and adds the missing ones. Fails,
  // changing nothing, when a manager to drop still holds resources and `force` is not set.
  bool SetResourceTypeSet(ResourceTypeSet setId, bool force);
  void GetTypesOfSet(ResourceTypeSet setId, std::set<int>& types) const;
  // Always deletes `resource`. False for a type without a manager, an id already held, or (with
  // `validate`) a resource whose Load fails.
  bool AddResource(std::unique_ptr<CompleteResourceCPS> resource, bool validate, bool copyData);
  // Loads a resource-set file: its header switches to the file's set (by force), then each
  // resource goes to the manager of its type. The result is that of reading the file.
  bool LoadResourceSetFile(LONG& contentId, const std::wstring& path, bool replace, bool resourcesOnly);
  void ClearAll();
  // Keeps the resources of the current set's first XML type.
  void ClearAllExceptXml();
  bool ClearType(ResourceType type);
  void FreeAllData();
  LONG GetResourceCount(ResourceType type) const;
  bool GetInterfaceXml(ResourceType type, std::string& xml, CString* error) const;
  void DoLogInMemory(const wchar_t* label, LONGLONG& total) const;

  CVekResourceMgr* GetManager(ResourceType type) const;
  ResourceTypeSet GetCurrentTypeSet() const { return m_currentSet; }
  std::size_t GetManagerCount() const { return m_managers.size(); }
  ResUtils& GetResUtils() { return *m_resUtils; }

protected:
  void CreateManager(ResourceType type);

  std::map<ResourceType, std::unique_ptr<CVekResourceMgr>> m_managers;
  std::unique_ptr<ResUtils> m_resUtils;
  LONG m_defaultLanguage = 1;
  ResourceTypeSet m_currentSet = ResourceTypeSetEnd;

private:
  // Resources read from a file and not yet handed to their managers; one list for every interface.
  static std::vector<std::unique_ptr<CompleteResourceCPS>>& Pending();
};
