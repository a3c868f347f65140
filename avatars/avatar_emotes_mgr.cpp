#include "avatars/avatar_emotes_mgr.h"

namespace Vekra {

void CAvatarEmotesMgr::SetParam(const wchar_t* name, const wchar_t* value) {
  if (!name || !value || !*name || !*value) return;
  m_params.emplace(name, CString(value));
}

void RegisterAvatarEmotesWithUniverse() {
  CUniverse::SetAvatarEmotesFactory([]() -> std::unique_ptr<IUniverseAvatarEmotes> {
    return std::make_unique<CAvatarEmotesMgr>();
  });
}

}  // namespace Vekra
