#include "controller/interface_comm_layer.h"

#include <gtest/gtest.h>

namespace {

TEST(InterfaceCommunicationLayer, MadeByAStaticInitialiserBeforeMain) {
  // Nothing at main time makes it: the global is set only by the module's initialiser.
  ASSERT_NE(g_interfaceCommunicationLayer, nullptr);
  EXPECT_EQ(CInterfaceCommunicationLayer::GetInstance(), g_interfaceCommunicationLayer);
}

}  // namespace
