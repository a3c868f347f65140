#include "platform/gecko/window_cursor.h"

namespace plat::gecko {

namespace {

// The window's forced cursor goes back to the pages' own at the next move of the pointer.
constexpr const char* kSetCursor = R"js(function (cursor) {
  window.setCursor(cursor);
  window.addEventListener("mousemove", () => window.setCursor("auto"), { once: true, capture: true });
  return true;
})js";

}  // namespace

nlohmann::json WindowCursorParams(const std::string& window, const std::string& cursor) {
  return {{"functionDeclaration", kSetCursor},
          {"target", {{"context", window}}},
          {"arguments", nlohmann::json::array({{{"type", "string"}, {"value", cursor}}})},
          {"awaitPromise", false}};
}

}  // namespace plat::gecko
