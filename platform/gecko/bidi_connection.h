// The client side of the engine's remote protocol: one WebSocket to 127.0.0.1 (Boost.Beast) served
// by a thread of its own. Commands may be sent from any thread; their answers and the engine's
// events are handed over on the connection's thread. When the connection breaks, every command
// still waiting fails at once with the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/gecko/bidi_message.h"

namespace plat::gecko {

class BidiConnection {
public:
  // ok with the result, or !ok with the error text. Called once, on the connection's thread (or on
  // the sender's thread when the connection is already closed).
  using Reply = std::function<void(bool ok, const nlohmann::json& result, const std::string& error)>;
  using EventSink = std::function<void(const BidiMessage& event)>;
  using ClosedSink = std::function<void(const std::string& why)>;

  BidiConnection(EventSink onEvent, ClosedSink onClosed);
  ~BidiConnection();
  BidiConnection(const BidiConnection&) = delete;
  BidiConnection& operator=(const BidiConnection&) = delete;

  // Connects to ws://127.0.0.1:port/session within `boundMs`. False with `why`.
  [[nodiscard]] bool Connect(int port, int boundMs, std::string& why);
  // Sends a command; its id, which Forget takes.
  std::uint64_t Send(const std::string& method, nlohmann::json params, Reply reply);
  // Drops a command's reply (its bound has passed).
  void Forget(std::uint64_t id);
  // Closes the connection (a close frame, then the socket) and ends its thread; the closed sink is
  // not called for a close asked for here.
  void Close();
  bool IsOpen() const;

private:
  struct Impl;
  std::shared_ptr<Impl> m_impl;
};

}  // namespace plat::gecko
