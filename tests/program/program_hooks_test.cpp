#include "program/program_hooks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "avatars/avatar_emotes_mgr.h"
#include "core/hook_points.h"
#include "net/universe.h"

namespace {

// Hooks whose implementers are not built yet. Whoever builds one installs it at start-up and
// takes it off this list.
const std::set<std::string> kNotBuiltYet = {"demo records: tooltip window and web-view state",
                                            "XML: document reader of the city",
                                            "XML: element name tables of the city",
                                            "room-object updates: current village",
                                            "avatars: live avatar create interface"};

TEST(ProgramStartup, InstallsEveryHookTheLibrariesDeclare) {
  InstallProgramHooks();
  const std::vector<VekHookPoint> points = GetDeclaredHookPoints();
  std::set<std::string> names;
  for (const VekHookPoint& point : points) {
    names.insert(point.name);
    EXPECT_EQ(point.isSet(), !kNotBuiltYet.count(point.name)) << point.name;
  }
  // The hooks of the parts the program uses today are among them (a module nothing uses is not
  // linked, and neither is its hook).
  for (const char* name : {"high-level event pump: group session", "high-level event pump: main view state",
                           "login: shell services", "login: dialogs", "login: group session",
                           "request layer: events and group user id", "universe: avatar emotes",
                           "universe: group settings table", "texture cache: the city's loaded records",
                           "texture cache: event delivery during a trim",
                           "group connection: frame-rate governor"})
    EXPECT_TRUE(names.count(name)) << name;
}

TEST(ProgramStartup, TheUniversesAvatarEmoteSetFillsTheEmoteTable) {
  InstallProgramHooks();
  // What the universe document reader hands over for an "AvatarEmotes" parameter set.
  CUniverse universe;
  universe.BeginUniverseParams(L"AvatarEmotes");
  universe.AddUniverseParam(L"wave", L"waves hello");
  universe.AddUniverseParam(L"bow", L"bows");
  universe.EndUniverseParams();
  auto* emotes = dynamic_cast<Vekra::CAvatarEmotesMgr*>(universe.GetAvatarEmotesMgr());
  ASSERT_NE(emotes, nullptr);
  ASSERT_EQ(emotes->GetParams().size(), 2u);
  EXPECT_EQ(emotes->GetParams().at(L"wave"), L"waves hello");
  EXPECT_EQ(emotes->GetParams().at(L"bow"), L"bows");
}

}  // namespace
