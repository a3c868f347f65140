/*
 * Runs lumo::ScriptCallOf over a table of message parameters and expects a method name back only
 * for a string value, spelled exactly, on the vek.remoteControl channel.
 */
#include "remote_control/web_view_driver.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(ScriptCallOf, OnlyTheTwoMethodsOnTheOwnChannelCount) {
  // Builds a complete message. The last three rows go without it, to cover a message without data
  // and parameters that are no object at all.
  const auto message = [](const json& channel, const json& data) {
    return json{{"channel", channel}, {"data", data}, {"source", {{"realm", "r"}}}};
  };
  const json str = [] { return json{{"type", "string"}, {"value", "switchToApplication"}}; }();
  struct Case {
    json params;
    std::optional<std::string> expected;
  } cases[] = {
      {message("vek.remoteControl", str), "switchToApplication"},
      {message("vek.remoteControl", {{"type", "string"}, {"value", "switchToApplicationMapView"}}),
       "switchToApplicationMapView"},
      {message("vek.repaint", str), std::nullopt},
      {message("vek.remoteControl", {{"type", "string"}, {"value", "SwitchToApplication"}}), std::nullopt},
      {message("vek.remoteControl", {{"type", "string"}, {"value", "eval"}}), std::nullopt},
      {message("vek.remoteControl", {{"type", "number"}, {"value", 1}}), std::nullopt},
      {message("vek.remoteControl", "switchToApplication"), std::nullopt},
      {message(7, str), std::nullopt},
      {json{{"channel", "vek.remoteControl"}}, std::nullopt},
      {json::array(), std::nullopt},
      {json(nullptr), std::nullopt},
  };
  // The rows carry no label, so a failure prints the row's parameters to tell which one it was.
  for (const Case& c : cases) EXPECT_EQ(lumo::ScriptCallOf(c.params), c.expected) << c.params.dump();
}

}  // namespace
