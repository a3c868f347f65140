/*
 * Runs one WebSocket client whose asynchronous work is driven by a single thread, and matches each
 * answer to its command by id. Connect does the connect and handshake on the caller's thread, then
 * queues the first read and starts the thread. Send files the reply under a new id and posts the
 * text to that thread, where Write queues it; OnRead decodes what arrives and Dispatch hands it
 * on. A broken read or write, or a close asked for, ends in Fail.
 */
#include "platform/gecko/bidi_connection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace plat::gecko {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;

struct BidiConnection::Impl : std::enable_shared_from_this<Impl> {
  Impl(EventSink e, ClosedSink c) : onEvent(std::move(e)), onClosed(std::move(c)) {}

  net::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  std::deque<std::string> outgoing;  // touched on the connection's thread only
  std::thread thread;
  EventSink onEvent;
  ClosedSink onClosed;

  // Guards closed, closeAsked, nextId and pending, which senders' threads share with the
  // connection's thread.
  mutable std::mutex mutex;
  bool closed = true;
  bool closeAsked = false;
  std::uint64_t nextId = 0;
  std::map<std::uint64_t, Reply> pending;

  void Read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      Fail(ec == websocket::error::closed ? "the engine closed its connection"
                                          : "the engine's connection broke: " + ec.message());
      return;
    }
    if (!ws.got_text()) {
      buffer.consume(buffer.size());
      Read();
      return;
    }
    const auto data = buffer.data();
    // The view points into the buffer, so the buffer is emptied only after decoding. It must be
    // empty before the next Read, which appends to what is there.
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    BidiMessage message;
    std::string why;
    const bool decoded = DecodeBidiMessage(text, message, why);
    buffer.consume(buffer.size());
    if (decoded) Dispatch(message);
    Read();
  }

  void Dispatch(const BidiMessage& message) {
    if (message.kind == BidiMessage::Kind::Event) {
      if (onEvent) onEvent(message);
      return;
    }
    if (!message.id) return;  // an error about no command of ours
    Reply reply;
    {
      // The reply is moved out under the lock and called after its release, so it may itself call
      // Send or Forget. An unknown id, such as a forgotten one, drops the answer.
      std::scoped_lock lock(mutex);
      const auto it = pending.find(*message.id);
      if (it == pending.end()) return;
      reply = std::move(it->second);
      pending.erase(it);
    }
    if (message.kind == BidiMessage::Kind::Success) {
      reply(true, message.body, {});
    } else {
      reply(false, json(), message.error);
    }
  }

  void Write(std::string text) {
    outgoing.push_back(std::move(text));
    // The stream allows one write at a time. A size of 1 means none was in progress: of three
    // texts queued together, the first starts here and each completion starts the next.
    if (outgoing.size() == 1) WriteNext();
  }

  void WriteNext() {
    ws.text(true);
    // The buffer only refers to the front string, which therefore stays in the queue until its
    // write completes.
    ws.async_write(net::buffer(outgoing.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->Fail("cannot write to the engine: " + ec.message());
        return;
      }
      self->outgoing.pop_front();
      if (!self->outgoing.empty()) self->WriteNext();
    });
  }

  // Fails every waiting command and tells the owner once, unless the close was asked for.
  void Fail(const std::string& why) {
    std::map<std::uint64_t, Reply> failed;
    bool tell = false;
    {
      std::scoped_lock lock(mutex);
      // A later call, such as from the read that the socket's closing ends, finds closed already
      // set, so the owner is told at most once.
      if (!closed) {
        closed = true;
        tell = !closeAsked;
      }
      failed.swap(pending);
    }
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    outgoing.clear();
    for (auto& [id, reply] : failed) reply(false, json(), why);
    if (tell && onClosed) onClosed(why);
  }
};

BidiConnection::BidiConnection(EventSink onEvent, ClosedSink onClosed)
    : m_impl(std::make_shared<Impl>(std::move(onEvent), std::move(onClosed))) {}

BidiConnection::~BidiConnection() { Close(); }

bool BidiConnection::Connect(int port, int boundMs, std::string& why) {
  Impl& impl = *m_impl;
  if (port <= 0 || port > 65535) {
    why = "bad port";
    return false;
  }
  const net::ip::tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  auto& tcp = beast::get_lowest_layer(impl.ws);
  tcp.expires_after(std::chrono::milliseconds(boundMs));
  std::promise<std::string> connected;
  auto result = connected.get_future();
  // Locals can be captured by reference because run() below returns only when no handler is left.
  tcp.async_connect(endpoint, [&impl, &connected, port](beast::error_code ec) {
    if (ec) {
      connected.set_value("cannot connect to the engine: " + ec.message());
      return;
    }
    impl.ws.async_handshake("127.0.0.1:" + std::to_string(port), "/session", [&connected](beast::error_code ec2) {
      connected.set_value(ec2 ? "engine refused the protocol handshake: " + ec2.message() : std::string());
    });
  });
  impl.io.run();  // until the connect and the handshake are done, or their bound has passed
  why = result.get();
  if (!why.empty()) return false;
  // Lifts the connect deadline, which would otherwise time out later reads on an idle connection.
  tcp.expires_never();
  impl.ws.read_message_max(kMaxFrameBytes);
  impl.ws.auto_fragment(false);
  {
    std::scoped_lock lock(impl.mutex);
    impl.closed = false;
  }
  // The first run() left the context stopped, and without a restart the next would return at once.
  // Read comes before the thread so that its run() finds work.
  impl.io.restart();
  impl.Read();
  impl.thread = std::thread([self = m_impl] { self->io.run(); });
  return true;
}

std::uint64_t BidiConnection::Send(const std::string& method, json params, Reply reply) {
  Impl& impl = *m_impl;
  std::uint64_t id = 0;
  {
    std::unique_lock lock(impl.mutex);
    if (impl.closed) {
      lock.unlock();
      reply(false, json(), "the engine is not connected");
      return 0;
    }
    // Ids start at 1, which leaves 0 to mean that nothing was sent. The reply is filed before the
    // command is posted, so no answer can arrive ahead of it.
    id = ++impl.nextId;
    impl.pending.emplace(id, std::move(reply));
  }
  json command = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  net::post(impl.io, [self = m_impl, text = command.dump()]() mutable { self->Write(std::move(text)); });
  return id;
}

void BidiConnection::Forget(std::uint64_t id) {
  std::scoped_lock lock(m_impl->mutex);
  m_impl->pending.erase(id);
}

bool BidiConnection::IsOpen() const {
  std::scoped_lock lock(m_impl->mutex);
  return !m_impl->closed;
}

void BidiConnection::Close() {
  Impl& impl = *m_impl;
  {
    std::scoped_lock lock(impl.mutex);
    // Set before the close begins, so that a break during it is not reported to the owner.
    impl.closeAsked = true;
  }
  if (!impl.thread.joinable()) return;
  net::post(impl.io, [self = m_impl] {
    std::unique_lock lock(self->mutex);
    if (self->closed) return;
    lock.unlock();
    // A close frame, answered or not within a short bound; the socket goes after it either way.
    beast::get_lowest_layer(self->ws).expires_after(std::chrono::seconds(2));
    self->ws.async_close(websocket::close_code::normal,
                         [self](beast::error_code) { self->Fail("the connection was closed"); });
  });
  // Waits for the last handler to finish. A thread cannot join itself, so Close must not be called
  // from a reply or sink running on the connection's thread.
  impl.thread.join();
  // Work posted after the thread ran out holds the connection: run it (the socket is closed, so it
  // ends at once) rather than leave a cycle.
  impl.io.restart();
  impl.io.run();
}

}  // namespace plat::gecko
