// The avatar emote manager. It keeps the universe's "AvatarEmotes" parameter set as a map from
// emote name to text, from which it builds its emote table once the application has processed
// a newly arrived universe.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "net/universe.h"
#include "platform/text/cstring.h"

namespace Vekra {

class CAvatarEmotesMgr : public IUniverseAvatarEmotes {
public:
  // Adds the pair when both texts are given and not empty; a name already present keeps its
  // first text.
  void SetParam(const wchar_t* name, const wchar_t* value) override;

  const std::map<std::wstring, CString>& GetParams() const { return m_params; }

private:
  std::map<std::wstring, CString> m_params;
};

// Makes every universe created from now on own a CAvatarEmotesMgr; the application calls it
// once at start-up, before the universe is first used.
void RegisterAvatarEmotesWithUniverse();

}  // namespace Vekra
