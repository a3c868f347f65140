// The messages of the engine's remote protocol (WebDriver BiDi, JSON text over a WebSocket):
// decoding what the engine sends, and the engine notifications the host relies on, translated
// from the protocol's events. No I/O here: the text comes from another process and is checked
// (size, nesting, types) before anything is built from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plat::gecko {

// Bounds on what the engine may send: one frame, and the nesting of its JSON.
inline constexpr std::size_t kMaxFrameBytes = 64u << 20;
inline constexpr int kMaxJsonDepth = 64;

// One message from the engine.
struct BidiMessage {
  enum class Kind { Success, Error, Event };
  Kind kind = Kind::Event;
  std::optional<std::uint64_t> id;  // commands' answers (an error may carry none)
  std::string method;               // events
  std::string error;                // errors: "<error>: <message>"
  nlohmann::json body;              // the result of a success, the params of an event
};

// Parses one text frame. False with `why` for anything that is not a well-formed message.
[[nodiscard]] bool DecodeBidiMessage(std::string_view text, BidiMessage& out, std::string& why);

// What the engine tells its owner.
enum class EngineEventKind {
  NavigationStarted,   // context, navigation, url
  Load,                // context, navigation, url: the load event has run
  FragmentNavigated,   // context, navigation, url
  PromptOpened,        // context, promptType, message, handler ("dismiss": answered at once)
  PromptClosed,        // context, accepted
  ContextCreated,      // context, url, parent; refused: a window the owner did not ask for
  Response,            // context, navigation, url, status, mimeType (lower case, no parameters)
  FetchError,          // context, navigation, url, message
  Redirect,            // context, navigation, url: the address the navigation went on to
  Repaint,             // context: the page painted
  Gone,                // message: the engine ended or its connection broke
};

struct EngineEvent {
  EngineEventKind kind = EngineEventKind::Gone;
  std::string context;
  std::string parent;
  std::string navigation;
  std::string url;
  std::string mimeType;
  std::string promptType;
  std::string handler;
  std::string message;
  int status = 0;
  bool accepted = false;
  bool refused = false;
};

// The channel of the preload script that reports each paint.
inline constexpr std::string_view kRepaintChannel = "vek.repaint";

// The notification an event of the protocol stands for, if any (unknown events and events
// without their required fields give none).
std::optional<EngineEvent> TranslateBidiEvent(const BidiMessage& message);

// A string member of an object, or empty.
std::string JsonString(const nlohmann::json& object, const char* name);

}  // namespace plat::gecko
