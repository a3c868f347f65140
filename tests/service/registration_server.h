// The registration server of the test service: "/register" with the query keys the browser sends
// (action register, login or remind, and the account's fields, each text value as %xx bytes), and
// `<Login .../>` replies that each test scripts in order. The server decodes the values itself,
// so what the browser encoded is checked by an independent decoder.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/service/test_service.h"

namespace vektest {

struct RegistrationRequest {
  std::string query;                                        // as sent
  std::vector<std::pair<std::string, std::string>> fields;  // decoded, in order
  // The first decoded value of the key, or empty.
  std::string Field(const std::string& key) const;
  bool Has(const std::string& key) const;
};

// The query's keys and decoded values, in order ("<bad>" for a value that does not decode).
RegistrationRequest ParseRegistrationQuery(const std::string& query);

// A `<Login .../>` document with these attributes, the values escaped.
std::string LoginReply(const std::vector<std::pair<std::string, std::string>>& attributes);

// Percent-decoding of a query value ("+" stays as it is). False for a "%" not followed by two
// hexadecimal digits.
bool PercentDecode(const std::string& text, std::string& out);

class RegistrationServer {
public:
  explicit RegistrationServer(TestService& service);

  // The next request is answered with this body (status 200, text/xml).
  void QueueReply(std::string body);
  // The next request is read and never answered.
  void QueueSilence();
  // With nothing queued a request gets status 503 and no body.

  std::vector<RegistrationRequest> Requests() const;
  std::size_t RequestCount() const;
  // "http://127.0.0.1:<port>", the value of the browser's RegistrationServer setting.
  std::string ServerUrl() const;

  static constexpr const char* kPath = "/register";

private:
  struct State {
    std::mutex mutex;
    std::deque<std::optional<std::string>> replies;
    std::vector<RegistrationRequest> requests;
  };
  TestService& m_service;
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace vektest
