#include "avatars/avatar_emotes_mgr.h"

#include <gtest/gtest.h>

#include "net/universe.h"

namespace {

using Vekra::CAvatarEmotesMgr;

TEST(AvatarEmotesMgr, FirstTextOfANameStays) {
  CAvatarEmotesMgr emotes;
  EXPECT_TRUE(emotes.GetParams().empty());
  emotes.SetParam(L"wave", L"waves hello");
  emotes.SetParam(L"wave", L"waves again");
  emotes.SetParam(L"Wave", L"other case, other name");
  emotes.SetParam(L"", L"no name");
  emotes.SetParam(L"nod", L"");
  emotes.SetParam(nullptr, L"x");
  emotes.SetParam(L"bow", nullptr);
  ASSERT_EQ(emotes.GetParams().size(), 2u);
  EXPECT_EQ(emotes.GetParams().at(L"wave"), L"waves hello");
  EXPECT_EQ(emotes.GetParams().at(L"Wave"), L"other case, other name");
}

TEST(AvatarEmotesMgr, UniverseFillsItFromTheDocumentsSet) {
  Vekra::RegisterAvatarEmotesWithUniverse();
  CUniverse universe;
  CUniverse::SetAvatarEmotesFactory(nullptr);
  universe.BeginUniverseParams(L"AvatarEmotes");
  universe.AddUniverseParam(L"wave", L"waves");
  universe.AddUniverseParam(L"wave", L"waves twice");
  universe.EndUniverseParams();
  universe.AddUniverseParam(L"dance", L"outside the set");

  auto* emotes = dynamic_cast<CAvatarEmotesMgr*>(universe.GetAvatarEmotesMgr());
  ASSERT_NE(emotes, nullptr);
  ASSERT_EQ(emotes->GetParams().size(), 1u);
  EXPECT_EQ(emotes->GetParams().at(L"wave"), L"waves");
}

}  // namespace
