/*
 * Plays scripted replies to the registration requests that reach one route of a TestService. The
 * route's handler parses and records each query and takes the next queued reply under one lock, so
 * requests and replies pair up in order of arrival. Tests queue and inspect through the same
 * mutex-guarded state. A reply must be queued before its request arrives, since an empty queue is
 * answered at once.
 */
#include "tests/service/registration_server.h"

namespace vektest {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An apostrophe can stay as it is, because LoginReply puts its values between double quotes.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Keys are kept as sent, only values are decoded, and a pair without "=" becomes a key with an
// empty value. A trailing "&" adds an empty pair: for "a=1&" start reaches 4, the query's size,
// and the loop runs once more.
RegistrationRequest ParseQuery(const std::string& query) {
  RegistrationRequest request;
  request.query = query;
  std::size_t start = 0;
  while (start <= query.size() && !query.empty()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    std::string value;
    if (!PercentDecode(eq == std::string::npos ? std::string() : pair.substr(eq + 1), value)) value = "<bad>";
    request.fields.emplace_back(pair.substr(0, eq), value);
    start = end + 1;
  }
  return request;
}

}  // namespace

RegistrationRequest ParseRegistrationQuery(const std::string& query) { return ParseQuery(query); }

std::string RegistrationRequest::Field(const std::string& key) const {
  for (const auto& [name, value] : fields)
    if (name == key) return value;
  return {};
}

bool RegistrationRequest::Has(const std::string& key) const {
  for (const auto& field : fields)
    if (field.first == key) return true;
  return false;
}

// "%41" gives 4 * 16 + 1 = 65, "A"; "%4" fails because low is -1. On failure out keeps what was
// decoded up to there.
bool PercentDecode(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::string LoginReply(const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Login";
  for (const auto& [name, value] : attributes) body += " " + name + "=\"" + XmlEscape(value) + "\"";
  return body + "/>\n";
}

RegistrationServer::RegistrationServer(TestService& service) : m_service(service) {
  // The handler captures the shared state and not this object, so the route stays usable after the
  // RegistrationServer is gone.
  std::shared_ptr<State> state = m_state;
  service.Route(kPath, [state](const ServiceRequest& request, ServiceResponse& response) {
    std::optional<std::string> reply;
    bool scripted = false;
    {
      std::scoped_lock lock(state->mutex);
      state->requests.push_back(ParseQuery(request.query));
      if (!state->replies.empty()) {
        reply = std::move(state->replies.front());
        state->replies.pop_front();
        scripted = true;
      }
    }
    // A queued nullopt means silence, an empty queue means 503; both leave reply empty, and only
    // scripted tells them apart.
    if (scripted && !reply) {
      response.raw = [](RawConnection& connection) { connection.WaitForStop(); };
      return;
    }
    if (!reply) {
      response.status = 503;
      return;
    }
    response.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
    response.body = std::move(*reply);
  });
}

void RegistrationServer::QueueReply(std::string body) {
  std::scoped_lock lock(m_state->mutex);
  m_state->replies.emplace_back(std::move(body));
}

void RegistrationServer::QueueSilence() {
  std::scoped_lock lock(m_state->mutex);
  m_state->replies.emplace_back(std::nullopt);
}

std::vector<RegistrationRequest> RegistrationServer::Requests() const {
  std::scoped_lock lock(m_state->mutex);
  return m_state->requests;
}

std::size_t RegistrationServer::RequestCount() const {
  std::scoped_lock lock(m_state->mutex);
  return m_state->requests.size();
}

std::string RegistrationServer::ServerUrl() const { return m_service.Url(""); }

}  // namespace vektest
