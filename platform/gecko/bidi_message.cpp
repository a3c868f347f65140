/*
 * Turns the engine's JSON text into a typed message, and an event message into the smaller set of
 * events the program handles. DecodeBidiMessage checks size and nesting before it parses, then
 * sorts the object by its type field. TranslateBidiEvent takes a decoded event and picks out
 * fields by method name. Both read text fields through JsonString, so an absent or wrongly typed
 * string counts as empty.
 */
#include "platform/gecko/bidi_message.h"

#include <algorithm>
#include <cctype>

namespace plat::gecko {

namespace {

using nlohmann::json;

// Bracket depth outside strings: refused before parsing so no deep input reaches the parser.
bool NestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so in "a\"[" the inner quote does not end the string and the
      // bracket is not counted.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 2, [[]] passes and the third bracket of [[[ is refused.
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      // An unmatched closer can take the count below zero; such text is not valid JSON, and the
      // parse refuses it.
      --depth;
    }
  }
  return true;
}

// The pointer refers into object, so it is good only while that object lives unchanged. Null when
// object is not a JSON object or lacks the name.
const json* Member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// " Text/HTML; charset=utf-8" becomes "text/html"; a blank type becomes empty.
std::string LowerMime(std::string mime) {
  const auto semicolon = mime.find(';');
  if (semicolon != std::string::npos) mime.resize(semicolon);
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  mime.erase(mime.begin(), std::find_if(mime.begin(), mime.end(), notSpace));
  // base() turns the last non-space, found from the back, into the position just after it.
  mime.erase(std::find_if(mime.rbegin(), mime.rend(), notSpace).base(), mime.end());
  std::transform(mime.begin(), mime.end(), mime.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return mime;
}

}  // namespace

std::string JsonString(const json& object, const char* name) {
  const json* value = Member(object, name);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// On false only why is meaningful: out may already hold an id.
bool DecodeBidiMessage(std::string_view text, BidiMessage& out, std::string& why) {
  out = BidiMessage{};
  if (text.size() > kMaxFrameBytes) {
    why = "message too large";
    return false;
  }
  if (!NestingWithin(text, kMaxJsonDepth)) {
    why = "message nested too deeply";
    return false;
  }
  // The last argument turns exceptions off, so malformed text gives a discarded value instead.
  json root = json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    why = "message is not a JSON object";
    return false;
  }
  const std::string type = JsonString(root, "type");
  if (const json* id = Member(root, "id"); id && !id->is_null()) {
    // 7 passes, while -7, 7.5 and "7" are refused. A null id counts as none, which is accepted for
    // an error but not for a success.
    if (!id->is_number_unsigned()) {
      why = "message id is not a positive integer";
      return false;
    }
    out.id = id->get<std::uint64_t>();
  }
  if (type == "success") {
    const json* result = Member(root, "result");
    if (!out.id || !result || !result->is_object()) {
      why = "success without id or result";
      return false;
    }
    out.kind = BidiMessage::Kind::Success;
    out.body = std::move(root["result"]);
    return true;
  }
  if (type == "error") {
    out.kind = BidiMessage::Kind::Error;
    out.error = JsonString(root, "error");
    if (out.error.empty()) out.error = "unknown error";
    const std::string message = JsonString(root, "message");
    // An error "no such frame" with the message "gone" gives "no such frame: gone".
    if (!message.empty()) out.error += ": " + message;
    return true;
  }
  if (type == "event") {
    const json* params = Member(root, "params");
    out.method = JsonString(root, "method");
    if (out.method.empty() || !params || !params->is_object()) {
      why = "event without method or params";
      return false;
    }
    out.kind = BidiMessage::Kind::Event;
    out.body = std::move(root["params"]);
    return true;
  }
  why = "message of unknown type";
  return false;
}

std::optional<EngineEvent> TranslateBidiEvent(const BidiMessage& message) {
  if (message.kind != BidiMessage::Kind::Event) return std::nullopt;
  const json& p = message.body;
  const std::string& m = message.method;
  EngineEvent e;
  e.context = JsonString(p, "context");
  if (m == "browsingContext.navigationStarted" || m == "browsingContext.load" ||
      m == "browsingContext.fragmentNavigated") {
    e.kind = m == "browsingContext.load"                ? EngineEventKind::Load
             : m == "browsingContext.fragmentNavigated" ? EngineEventKind::FragmentNavigated
                                                        : EngineEventKind::NavigationStarted;
    e.navigation = JsonString(p, "navigation");
    e.url = JsonString(p, "url");
  } else if (m == "browsingContext.userPromptOpened") {
    e.kind = EngineEventKind::PromptOpened;
    e.promptType = JsonString(p, "type");
    e.message = JsonString(p, "message");
    e.handler = JsonString(p, "handler");
  } else if (m == "browsingContext.userPromptClosed") {
    e.kind = EngineEventKind::PromptClosed;
    const json* accepted = Member(p, "accepted");
    e.accepted = accepted && accepted->is_boolean() && accepted->get<bool>();
  } else if (m == "browsingContext.contextCreated") {
    e.kind = EngineEventKind::ContextCreated;
    e.url = JsonString(p, "url");
    e.parent = JsonString(p, "parent");
  } else if (m == "network.responseCompleted" || m == "network.fetchError" ||
             m == "network.beforeRequestSent") {
    e.navigation = JsonString(p, "navigation");
    const json* request = Member(p, "request");
    if (e.navigation.empty() || !request) return std::nullopt;  // not a document's own load
    e.url = JsonString(*request, "url");
    if (m == "network.responseCompleted") {
      const json* response = Member(p, "response");
      const json* status = response ? Member(*response, "status") : nullptr;
      if (!status || !status->is_number_integer()) return std::nullopt;
      e.kind = EngineEventKind::Response;
      const auto code = status->get<std::int64_t>();
      // 404 is kept; -1 or 1000 becomes 0, so the cast to int stays in range.
      e.status = code < 0 || code > 999 ? 0 : static_cast<int>(code);
      e.mimeType = LowerMime(JsonString(*response, "mimeType"));
      // The response's own address wins; the request's is kept when the response gives none.
      e.url = JsonString(*response, "url").empty() ? e.url : JsonString(*response, "url");
    } else if (m == "network.fetchError") {
      e.kind = EngineEventKind::FetchError;
      e.message = JsonString(p, "errorText");
    } else {
      const json* redirects = Member(p, "redirectCount");
      // A first request, with a count of 0, gives no event; a count of 1 or more means the load
      // was redirected.
      if (!redirects || !redirects->is_number_integer() || redirects->get<std::int64_t>() <= 0) {
        return std::nullopt;
      }
      e.kind = EngineEventKind::Redirect;
    }
  } else if (m == "script.message") {
    const json* source = Member(p, "source");
    if (JsonString(p, "channel") != kRepaintChannel || !source) return std::nullopt;
    e.kind = EngineEventKind::Repaint;
    // For this method the context is read from inside source, replacing the one taken from p
    // above.
    e.context = JsonString(*source, "context");
  } else {
    return std::nullopt;
  }
  // An event that names no context is dropped, whichever method it came from.
  if (e.context.empty()) return std::nullopt;
  return e;
}

}  // namespace plat::gecko
