#include "avatars/avatar_hooks.h"

#include "core/hook_points.h"

namespace {

AvatarGroupHooks g_group;
AvatarInterfaceHooks g_interface;

const CHookPointDeclaration g_groupHookPoint("avatars: group session members",
                                             [] { return g_group.ownUserId && g_group.getMember; });
const CHookPointDeclaration g_interfaceHookPoint("avatars: live avatar create interface", [] {
  return g_interface.getInterfaceIdByType && g_interface.findTriggerLink && g_interface.setText &&
         g_interface.getTriggerAreas && g_interface.removeImage && g_interface.removeTriggerArea &&
         g_interface.doUpdateByType;
});

}  // namespace

void SetAvatarGroupHooks(AvatarGroupHooks hooks) { g_group = std::move(hooks); }
const AvatarGroupHooks& GetAvatarGroupHooks() { return g_group; }

void SetAvatarInterfaceHooks(AvatarInterfaceHooks hooks) { g_interface = std::move(hooks); }
const AvatarInterfaceHooks& GetAvatarInterfaceHooks() { return g_interface; }
