/*
 * Compares a compressed envelope byte by byte with its expected layout, then has Python's zlib
 * inflate the payload, so that the check does not rest on the library's own reader. After that the
 * same bytes are unwrapped again, and the uncompressed form is compared whole.
 */
#include "serialization/connection_manager_wrapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "serialization/buffer_socket.h"
#include "serialization/cps_writer.h"
#include "serialization/resource_messages.h"
#include "tests/serialization/envelope_test_util.h"
#include "tests/serialization/python_test_util.h"
#include "tests/serialization/stream_test_util.h"
#include "tests/serialization/wrapper_test_util.h"

namespace {

using sertest::Bytes;
using sertest::Hex;

using sertest::FromBytes;
using sertest::Plain;
using sertest::Wrapped;

TEST(ConnectionManagerWrapper, CompressedRawEnvelopeAsSent) {
  RequestedResourceCPS request;
  request.version = CpsClientVersion;
  request.types = std::vector<LONG>{1, 2, 3};
  request.timestamps = std::vector<LONGLONG>{4, 5, 6};
  const std::string plain = Plain(request);
  const std::string wire = Wrapped(request, true);

  ASSERT_GT(wire.size(), 12u);
  // The header takes 12 bytes: two tags and the state at 0 to 2, the uncompressed length at 3 to
  // 6, 7a at 7, and the payload length at 8 to 11.
  EXPECT_EQ(Hex(wire.substr(0, 3)), "40 38 02");
  EXPECT_EQ(Hex(wire.substr(3, 4)), Hex(sertest::Int32Le(static_cast<long>(plain.size()))));
  EXPECT_EQ(Hex(wire.substr(7, 1)), "7a");
  EXPECT_EQ(Hex(wire.substr(8, 4)), Hex(sertest::Int32Le(static_cast<long>(wire.size() - 12))));
  const std::string inflated = sertest::RunPython(
      {"-c", "import sys, zlib; print(zlib.decompress(bytes.fromhex(sys.argv[1])).hex())", Hex(wire.substr(12))});
  EXPECT_EQ(Bytes(inflated), plain);

  unsigned consumed = 0;
  auto back = FromBytes(wire, 0, &consumed);
  ASSERT_NE(dynamic_cast<RequestedResourceCPS*>(back.get()), nullptr);
  EXPECT_EQ(Plain(*back), plain);
  // The count covers header and payload together.
  EXPECT_EQ(consumed, wire.size());

  // Without compression: state 0, original length 0, the serialization as it is.
  EXPECT_EQ(Wrapped(request, false), Bytes("40 38 00 00 00 00 00 7a") + sertest::Int32Le(static_cast<long>(plain.size())) + plain);
}

}  // namespace
