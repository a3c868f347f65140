/*
 * Checks that documents naming outside DTDs, entities and schemas are parsed without a network
 * connection. A listener thread counts connections to a loopback port while the test parses
 * documents whose URLs point there, and the total is read after the last parse.
 */
#include "core/xml_parser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/core/xml_recorder.h"

namespace {

// A loopback port that counts the connections made to it. Each one is closed at once, so a
// parser that did connect gets an answer and cannot hang the test.
class CountingListener {
public:
  CountingListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, and getsockname below reads the choice back into
    // addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // If a step fails, the port stays 0 and no thread starts; the test asserts on that port, since
    // a dead listener would count nothing and prove nothing.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 16) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] {
      while (!m_stop) {
        // The 20 ms timeout makes the loop look at m_stop regularly, so joining the thread takes
        // little time.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && TakeOne()) ++m_accepted;
      }
    });
  }
  ~CountingListener() {
    // The thread must end before its socket is closed.
    Stop();
    if (m_fd >= 0) ::close(m_fd);
  }

  int port() const { return m_port; }

  // Connections made so far, also those still waiting to be accepted.
  int Connections() {
    // Once the thread is joined, only the caller uses the socket and can empty the queue without a
    // race.
    Stop();
    int n = m_accepted;
    pollfd p{m_fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && TakeOne()) ++n;
    return n;
  }

private:
  bool TakeOne() {
    const int c = ::accept(m_fd, nullptr, nullptr);
    if (c < 0) return false;
    ::close(c);
    return true;
  }
  void Stop() {
    m_stop = true;
    // Stop runs again in the destructor after Connections, and also when no thread was started,
    // hence the test for joinable.
    if (m_thread.joinable()) m_thread.join();
  }

  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_accepted{0};
  std::thread m_thread;
};

TEST(XMLParserNetwork, OutsideDocumentsMakeNoConnection) {
  CountingListener listener;
  ASSERT_NE(listener.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port());
  const std::string cases[] = {
      "<!DOCTYPE a SYSTEM \"" + url + "/a.dtd\"><a/>",
      "<!DOCTYPE a PUBLIC \"-//X//a//EN\" \"" + url + "/p.dtd\"><a/>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + url + "/e\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "/p\"> %p;]><a/>",
      "<a xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" + url +
          "/s.xsd\"/>",
      "<a xmlns=\"urn:x\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"urn:x " + url +
          "/s.xsd\"/>",
  };
  CXMLParserXerces parser;
  for (const auto& body : cases) {
    vektest::XmlRecorder<CXMLHandlerXerces> handler;
    EXPECT_TRUE(parser.ParseBuffer("<?xml version=\"1.0\"?>\n" + body, &handler)) << body;
    EXPECT_EQ(handler.Count("fatal"), 0) << body;
    EXPECT_EQ(handler.Count("start a"), 1) << body;
  }
  EXPECT_EQ(listener.Connections(), 0);
}

}  // namespace
