// The engine's WebSocket as the connection reads it: a loopback server answers the handshake,
// then writes the input as it stands (frames of any kind, split or whole, masked or not) and ends
// its side. The connection has one command waiting; whatever the frames hold, it must end by
// telling its owner the connection closed, with the waiting command failed or answered once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/gecko/bidi_connection.h"

namespace {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;

struct Listener {
  net::io_context io;
  net::ip::tcp::acceptor acceptor{io, net::ip::tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)};
  int Port() const { return acceptor.local_endpoint().port(); }
};

// Accepts one connection, answers the handshake, writes the frames and closes its side; then
// reads what the client says until the client closes.
void Serve(Listener& listener, const std::string& frames) {
  net::ip::tcp::socket socket(listener.io);
  boost::system::error_code ec;
  listener.acceptor.accept(socket, ec);
  if (ec) return;
  websocket::stream<net::ip::tcp::socket> ws(std::move(socket));
  ws.accept(ec);
  if (ec) return;
  net::ip::tcp::socket& raw = ws.next_layer();
  (void)net::write(raw, net::buffer(frames), ec);
  raw.shutdown(net::ip::tcp::socket::shutdown_send, ec);
  char sink[4096];
  while (!ec) (void)raw.read_some(net::buffer(sink), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Listener listener;
  const std::string frames(reinterpret_cast<const char*>(data), size);
  std::thread server([&] { Serve(listener, frames); });

  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;
  int replies = 0;
  {
    plat::gecko::BidiConnection connection([](const plat::gecko::BidiMessage&) {},
                                           [&](const std::string&) {
                                             std::scoped_lock hold(lock);
                                             closed = true;
                                             changed.notify_all();
                                           });
    std::string why;
    if (!connection.Connect(listener.Port(), 10000, why)) std::abort();
    (void)connection.Send("session.status", {}, [&](bool, const nlohmann::json&, const std::string&) {
      std::scoped_lock hold(lock);
      ++replies;
      changed.notify_all();
    });
    std::unique_lock wait(lock);
    changed.wait(wait, [&] { return closed; });
    wait.unlock();
    connection.Close();
  }
  server.join();
  if (replies != 1) std::abort();
  return 0;
}
