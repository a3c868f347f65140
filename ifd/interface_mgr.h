// One interface definition: the interface's attributes, its items keyed by id, an index from
// picture resources to the images that use them, and its own resource holder with the XML text
// and pictures it is read from. The live interfaces built from it attach as observers and hear
// (DetachAll) before any item is deleted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/observer.h"
#include "core/singleton.h"
#include "ifd/comment_attrib.h"
#include "ifd/if3d_rmi.h"
#include "ifd/items.h"
#include "net/resource_types.h"
#include "platform/text/cstring.h"
#include "serialization/resource_messages.h"

class ResMan;

namespace IFD {

enum IFInterfaceType : int {
  IFSplashPage = 0,
  IFGroupChat = 1,
  IFTemplates = 2,
  IFAvatarCreate = 3,
  IFAvatarSelection = 4,
  IFBuddies = 5,
  IFGeneric = 6,
  // The XML reader's "no Interface element yet".
  IFNone = 7,
};
// Case-insensitive over the names of 0 to 5; 6 for any other text.
IFInterfaceType GetInterfaceTypeByName(const wchar_t* name);
// The name of 0 to 5; null otherwise.
const wchar_t* GetInterfaceTypeName(int type);

// A record of the resource cache as the complete resource a holder takes (its bytes moved).
std::unique_ptr<CompleteResourceCPS> ToCompleteResource(std::unique_ptr<ResourceCPS> record);

class CInterfaceMgr : public Subject, public CCommentAttrib {
public:
  CInterfaceMgr(unsigned id, IFInterfaceType type);
  ~CInterfaceMgr() override;
  CInterfaceMgr(const CInterfaceMgr&) = delete;
  CInterfaceMgr& operator=(const CInterfaceMgr&) = delete;

  // ClearItems, then Version 1.
  virtual void ClearAll();
  // The first XML resource and every picture an image refers to are in use; the other pictures
  // of the current set are not.
  virtual void MarkResourcesInUse();
  // The "Normal" pictures that images refer to and the holder does not hold; true when none.
  virtual bool GetMissingResources(std::set<std::uint64_t>& missing) const;
  // Extra attributes of the Interface element; none here.
  virtual void WriteExtraAttributes(std::string& out) const;

  // A null item, an item with Id 0 or an Id already taken is not stored (and is deleted).
  bool AddImage(std::unique_ptr<CImage> image);
  bool AddText(std::unique_ptr<CText> text);
  bool AddTriggerArea(std::unique_ptr<CTriggerArea> area);
  bool AddAction(std::unique_ptr<CAction> action);
  bool AddLoadEvent(std::unique_ptr<CLoadEvent> event);
  bool HasImage(unsigned id) const { return Images.count(id) != 0; }
  bool HasText(unsigned id) const { return Texts.count(id) != 0; }
  bool HasTriggerArea(unsigned id) const { return TriggerAreas.count(id) != 0; }
  bool HasAction(unsigned id) const { return Actions.count(id) != 0; }
  bool HasLoadEvent(unsigned id) const { return LoadEvents.count(id) != 0; }
  CImage* GetImage(unsigned id) const;
  CTriggerArea* GetTriggerArea(unsigned id) const;
  bool RemoveImage(unsigned id);
  bool RemoveText(unsigned id);
  bool RemoveTriggerArea(unsigned id);
  bool RemoveAction(unsigned id);
  // The highest id; 0 when there is none.
  unsigned GetLastImageId() const;
  unsigned GetLastTextId() const;
  unsigned GetLastTriggerAreaId() const;
  unsigned GetLastActionId() const;
  bool IsResourceReferenced(unsigned typeCode, unsigned resourceId) const;
  // Each tells the observers first.
  void ClearImages();
  void ClearTexts();
  void ClearTriggerAreas();
  void ClearActions();
  void ClearLoadEvents();
  void ClearItems();

  // Hands a received resource to the holder (which validates it against duplicates when asked).
  bool AddResource(std::unique_ptr<CompleteResourceCPS> record, bool checkDuplicate);
  bool AddResourceWithMode(std::unique_ptr<CompleteResourceCPS> record, bool checkDuplicate, bool mode);
  // Fills the holder with the cached resources of every type of its current set.
  [[nodiscard]] bool LoadResources(bool keepXml, ResMan* resMan, int selector1, int selector2, CString* error);
  [[nodiscard]] bool LoadFromResources(ResMan* resMan, int selector1, int selector2, CString* error);
  // Reads a resource-set file (an interface file, .ife) into the holder, then its XML.
  [[nodiscard]] bool LoadFromFile(const CString& path, CString* error);
  // Reads the holder's XML text into this definition. False when there is no text or it does
  // not parse; the items read before a parse error stay.
  [[nodiscard]] bool DoParseXml(CString* error);

  unsigned GetId() const { return m_id; }
  void SetId(unsigned id) { m_id = id; }
  IFInterfaceType GetType() const { return m_type; }
  CIF3DRMI* GetRMI() const { return m_rmi.get(); }
  ResourceType GetXmlResourceType() const { return m_xmlResourceType; }
  LONG GetResourceSetHeader() const { return m_resourceSetHeader; }

  int Version = 1;
  int IFEVersion = 0;
  std::wstring Name;
  int Width = 0, Height = 0;
  int PosX = 0, PosY = 0;
  int MaxPosX = 0, MaxPosY = 0, MinPosX = 0, MinPosY = 0;
  int DragPosX = 0, DragPosY = 0, DragWidth = 0, DragHeight = 0;
  int Layer = 0;

  // Read directly by the in-scene interface layer.
  std::multimap<std::uint64_t, unsigned> ResourceIndex;
  std::map<unsigned, std::unique_ptr<CImage>> Images;
  std::map<unsigned, std::unique_ptr<CText>> Texts;
  std::map<unsigned, std::unique_ptr<CTriggerArea>> TriggerAreas;
  std::map<unsigned, std::unique_ptr<CAction>> Actions;
  std::map<unsigned, std::unique_ptr<CLoadEvent>> LoadEvents;

protected:
  // Typed subclasses fix the type, the name, the holder's set and the XML resource type.
  void SetKind(IFInterfaceType type, ResourceTypeSet set, ResourceType xmlType);

  IFInterfaceType m_type;
  std::unique_ptr<CIF3DRMI> m_rmi;
  ResourceType m_xmlResourceType = 16;  // "SplashXML"

private:
  unsigned m_id;
  LONG m_resourceSetHeader = 0;
};

class CSplashMgr : public CInterfaceMgr {
public:
  explicit CSplashMgr(unsigned id);
  void ClearAll() override;
  void MarkResourcesInUse() override;
  void WriteExtraAttributes(std::string& out) const override;

  std::uint32_t InitialDisplayPoint = 0;
};

class CGroupChatMgr : public CInterfaceMgr {
public:
  explicit CGroupChatMgr(unsigned id);
};

// Created only by the registry, like the others.
class CTemplateMgr : public CInterfaceMgr, public CTVekSingleton<CTemplateMgr> {
public:
  explicit CTemplateMgr(unsigned id);
};

class CAvatarCreateMgr : public CInterfaceMgr {
public:
  explicit CAvatarCreateMgr(unsigned id);
};

class CAvatarSelectionMgr : public CInterfaceMgr {
public:
  explicit CAvatarSelectionMgr(unsigned id);
};

}  // namespace IFD
