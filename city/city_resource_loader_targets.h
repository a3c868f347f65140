// The program's consumers of a load request's resources: the city's XML parse, its resource
// managers (CCityRMI), its walk map and welcome-screen flag directly; the interface, avatar and
// thumbnail consumers and the steps of the communication layer through hooks, since they live
// above the city. A resource whose consumer is not installed is dropped with one logged line per
// type.
#pragma once

#include <functional>
#include <set>

#include "city/city_resource_loader.h"
#include "city/city_rmi.h"

struct CCityLoadHooks {
  std::function<void(ResourceType type, std::unique_ptr<ResourceCPS> resource, bool announce)> interfaceResource;
  std::function<void(ResourceType type)> announceObjectInterface;
  std::function<void(std::unique_ptr<ResourceCPS> resource)> avatarResource;
  std::function<void(std::unique_ptr<ResourceCPS> resource)> applyThumbnail;
  std::function<bool()> mayBuildUserInterface;
  std::function<bool()> loadUserInterfaces;
  std::function<void()> cancelPendingRequests;
  std::function<void()> villageFileStep;
  std::function<void()> startupPageTestStep;
};

// A received resource as the resource managers keep it; one that already is complete is taken
// over as it is. Null for null.
std::unique_ptr<CompleteResourceCPS> CompleteResourceOf(std::unique_ptr<ResourceCPS> resource);

// The 3D interface manager as the loader feeds it. Three definitions take resources: the splash
// (types 16 to 23), the avatar selection (44, 45) and the avatar creation (46, 47); the arrival of
// a definition's XML (16, 20, 44, 46) starts that definition anew before the resource is added.
struct CInterfaceIntake {
  enum Definition : int { kSplash = 0, kAvatarSelection = 1, kAvatarCreation = 2 };
  std::function<void(Definition definition)> startDefinition;
  std::function<void(Definition definition, ResourceType type, std::unique_ptr<CompleteResourceCPS> resource)>
      addResource;
};
// The definition a resource type feeds; false for the types no definition takes.
bool InterfaceDefinitionOf(ResourceType type, CInterfaceIntake::Definition& definition);
// The interface consumer of the load hooks over that intake.
std::function<void(ResourceType type, std::unique_ptr<ResourceCPS> resource, bool announce)> InterfaceResourceConsumer(
    CInterfaceIntake intake);

class CThumbnailCache;
// The thumbnail consumer of the load hooks for a city's thumbnail cache: a resource's id is its
// quad, its time stamp the thumbnail's.
std::function<void(std::unique_ptr<ResourceCPS> resource)> ThumbnailConsumer(CThumbnailCache& cache);

class CCityLoadTargetsOfCity final : public CCityLoadTargets {
public:
  // The city is the loader itself; set once it exists.
  explicit CCityLoadTargetsOfCity(CCityRMI& rmi) : m_rmi(&rmi) {}
  void SetCity(C3DCity* city) { m_city = city; }
  void SetHooks(CCityLoadHooks hooks) { m_hooks = std::move(hooks); }
  // The types dropped because nothing takes them, for the log and the tests.
  const std::set<ResourceType>& DroppedTypes() const { return m_dropped; }

  bool StartParse(const std::string& text, ResourceType type) override;
  bool ParseRunning() override;
  bool ParseThreadExists() override;
  void ResetXmlReplyBuffer() override;
  bool HasObjectDescription(LONG resourceId) override;
  void AddCityResource(ResourceType type, std::unique_ptr<ResourceCPS> resource) override;
  void BuildWalkBitmap(const BYTE* data, std::size_t length) override;
  void ApplyThumbnail(std::unique_ptr<ResourceCPS> resource) override;
  void InterfaceResource(ResourceType type, std::unique_ptr<ResourceCPS> resource, bool announce) override;
  void AnnounceObjectInterface(ResourceType type) override;
  void AvatarResource(std::unique_ptr<ResourceCPS> resource) override;
  void SetWelcomeScreenPresent() override;
  void ClearContentChangePending() override;
  bool MayBuildUserInterface() override;
  bool LoadUserInterfaces() override;
  void CancelPendingRequests() override;
  void VillageFileStep() override;
  void StartupPageTestStep() override;

private:
  void Dropped(ResourceType type, const char* consumer);

  CCityRMI* m_rmi;
  C3DCity* m_city = nullptr;
  CCityLoadHooks m_hooks;
  std::set<ResourceType> m_dropped;
};
