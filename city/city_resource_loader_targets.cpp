/*
 * Passes each resource of a load request on to whatever consumes it. Parsing, the walk map and the
 * welcome-screen flag go straight to the attached city, storage goes to the resource managers, and
 * the rest goes through hooks that may be unset. A missing city or hook is tolerated: the call
 * then does nothing, logs the dropped type once, or returns a default. The free functions build
 * hook bodies for the interface intake and the thumbnail cache.
 */
#include "city/city_resource_loader_targets.h"

#include <cstdio>

#include "city/city3d.h"
#include "city/thumbnail.h"
#include "core/vek_xml_parser.h"

// Without a city this reports that the parse did not start, the same answer as a parse that failed
// to start.
bool CCityLoadTargetsOfCity::StartParse(const std::string& text, ResourceType type) {
  return m_city && m_city->ParseResourceXml(text, type);
}

bool CCityLoadTargetsOfCity::ParseRunning() { return IsXMLReplyParseBusy(); }

bool CCityLoadTargetsOfCity::ParseThreadExists() {
  // A busy parse always has its thread here: the parse start clears the flag itself when its
  // thread cannot start. The city's own thread may end between the loader's busy test and this
  // one; that parse is simply done, not lost, and the next frame announces it.
  return m_city != nullptr;
}

void CCityLoadTargetsOfCity::ResetXmlReplyBuffer() {
  if (m_city) m_city->DiscardXmlReplyText();
}

bool CCityLoadTargetsOfCity::HasObjectDescription(LONG resourceId) {
  if (!m_city) return false;
  // The objects are keyed by something other than the resource id, so this walks the whole map and
  // stops at the first match.
  for (const auto& [key, object] : m_city->Replies().objects)
    if (object.objectResourceId == resourceId) return true;
  return false;
}

void CCityLoadTargetsOfCity::AddCityResource(ResourceType type, std::unique_ptr<ResourceCPS> resource) {
  if (!resource) return;
  // The first resource whose manager is missing triggers creation of the city's whole manager
  // list, not just the one for this type.
  if (!m_rmi->GetManager(type)) m_rmi->InitTypeSet(true, ResourceTypeSetEnd);
  // Read before the move below, because the failure message still needs the id once the resource
  // has been given away.
  const LONG id = resource->id;
  if (!m_rmi->AddResource(CompleteResourceOf(std::move(resource)), false, false))
    std::fprintf(stderr, "vek: a city resource of type %d (id %d) was not stored\n", static_cast<int>(type),
                 static_cast<int>(id));
}

std::unique_ptr<CompleteResourceCPS> CompleteResourceOf(std::unique_ptr<ResourceCPS> resource) {
  if (!resource) return nullptr;
  if (auto* complete = dynamic_cast<CompleteResourceCPS*>(resource.get())) {
    // Ownership is released only after the cast has succeeded, so a failed cast leaves the
    // resource intact for the field-by-field transfer below.
    resource.release();
    return std::unique_ptr<CompleteResourceCPS>(complete);
  }
  auto complete = std::make_unique<CompleteResourceCPS>();
  complete->type = resource->type;
  complete->id = resource->id;
  complete->language = resource->language;
  complete->timestamp = resource->timestamp;
  complete->value5 = resource->value5;
  // The data block is moved, not copied; the emptied source object is destroyed on return.
  complete->data = std::move(resource->data);
  return complete;
}

// On false the definition is left unwritten, so callers must test the result before using it.
bool InterfaceDefinitionOf(ResourceType type, CInterfaceIntake::Definition& definition) {
  if (type >= 16 && type <= 23) definition = CInterfaceIntake::kSplash;
  else if (type == 44 || type == 45) definition = CInterfaceIntake::kAvatarSelection;
  else if (type == 46 || type == 47) definition = CInterfaceIntake::kAvatarCreation;
  else return false;
  return true;
}

std::function<void(ResourceType type, std::unique_ptr<ResourceCPS> resource, bool announce)> InterfaceResourceConsumer(
    CInterfaceIntake intake) {
  return [intake = std::move(intake)](ResourceType type, std::unique_ptr<ResourceCPS> resource, bool announce) {
    CInterfaceIntake::Definition definition;
    // A type without a definition ends here, and its resource is destroyed with the parameter.
    if (!InterfaceDefinitionOf(type, definition)) return;
    // The arriving set starts a new definition; pages open from the old one are the intake's to keep.
    if (announce && intake.startDefinition) intake.startDefinition(definition);
    // Starting and adding are independent: a null resource with announce set only starts the
    // definition.
    if (resource && intake.addResource) intake.addResource(definition, type, CompleteResourceOf(std::move(resource)));
  };
}

// The returned function holds the cache by reference, so the cache must outlive every copy of it.
std::function<void(std::unique_ptr<ResourceCPS> resource)> ThumbnailConsumer(CThumbnailCache& cache) {
  return [&cache](std::unique_ptr<ResourceCPS> resource) {
    if (!resource) return;
    // Missing data counts as length 0, and a negative length is raised to 0 before the cast; -1
    // would otherwise turn into a huge size_t.
    const LONG length = resource->data.data ? resource->data.length : 0;
    cache.ApplyThumbnailResource(static_cast<int>(resource->id), resource->timestamp, resource->data.data.get(),
                                 static_cast<std::size_t>(length > 0 ? length : 0));
  };
}

void CCityLoadTargetsOfCity::Dropped(ResourceType type, const char* consumer) {
  // The insert reports true only for a type not yet in the set, which limits the log to one line
  // per type however many resources follow.
  if (m_dropped.insert(type).second)
    std::fprintf(stderr, "vek: resources of type %d are dropped: the %s is not built yet\n", static_cast<int>(type),
                 consumer);
}

void CCityLoadTargetsOfCity::BuildWalkBitmap(const BYTE* data, std::size_t length) {
  if (m_city) (void)m_city->LoadWalkMap(data, length);
  else Dropped(12, "city");
}

void CCityLoadTargetsOfCity::ApplyThumbnail(std::unique_ptr<ResourceCPS> resource) {
  if (m_hooks.applyThumbnail) m_hooks.applyThumbnail(std::move(resource));
  else Dropped(13, "thumbnail consumer");
}

void CCityLoadTargetsOfCity::InterfaceResource(ResourceType type, std::unique_ptr<ResourceCPS> resource, bool announce) {
  if (m_hooks.interfaceResource) m_hooks.interfaceResource(type, std::move(resource), announce);
  else Dropped(type, "3D interface manager's resource intake");
}

void CCityLoadTargetsOfCity::AnnounceObjectInterface(ResourceType type) {
  if (m_hooks.announceObjectInterface) m_hooks.announceObjectInterface(type);
  else Dropped(type, "object interface");
}

void CCityLoadTargetsOfCity::AvatarResource(std::unique_ptr<ResourceCPS> resource) {
  if (m_hooks.avatarResource) m_hooks.avatarResource(std::move(resource));
  else Dropped(37, "avatar manager's resource intake");
}

void CCityLoadTargetsOfCity::SetWelcomeScreenPresent() {
  if (m_city) m_city->welcomeScreenPresent = true;
  else Dropped(48, "city");
}

void CCityLoadTargetsOfCity::ClearContentChangePending() {
  // The content change's parse clears the skip flag itself (ParseResourceXml).
}

bool CCityLoadTargetsOfCity::MayBuildUserInterface() {
  // With no hook installed nothing holds the interfaces back, so the answer is yes;
  // LoadUserInterfaces answers no in the same case, because nothing was loaded.
  return m_hooks.mayBuildUserInterface ? m_hooks.mayBuildUserInterface() : true;
}

bool CCityLoadTargetsOfCity::LoadUserInterfaces() {
  return m_hooks.loadUserInterfaces && m_hooks.loadUserInterfaces();
}

void CCityLoadTargetsOfCity::CancelPendingRequests() {
  if (m_hooks.cancelPendingRequests) m_hooks.cancelPendingRequests();
}

void CCityLoadTargetsOfCity::VillageFileStep() {
  if (m_hooks.villageFileStep) m_hooks.villageFileStep();
}

void CCityLoadTargetsOfCity::StartupPageTestStep() {
  if (m_hooks.startupPageTestStep) m_hooks.startupPageTestStep();
}
