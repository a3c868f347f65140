// Route search over a small path network: the best route goal first, ties, costs that improve
// after a node was closed, unusable connections and the error boxes of unknown nodes.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "city/city.h"
#include "city/route_search.h"
#include "platform/ui/answerer.h"

namespace {

class RouteSearchTest : public ::testing::Test {
protected:
  void Node(int id, float x, float z) {
    city.AddPathNode(id);
    city.SetPathNodePosition(x, z);
  }
  void Connect(int a, int b, float cost) {
    CPathConnection connection;
    connection.startId = a;
    connection.endId = b;
    connection.distance = cost;
    city.AddPathConnection(connection);
  }
  bool Route(int start, int goal) {
    search.Build(city);
    return search.FindRoute(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(goal), positions, ids);
  }
  std::vector<std::wstring> BoxTexts() {
    std::vector<std::wstring> texts;
    for (const auto& record : answers->Boxes()) texts.push_back(record.box.text.GetString());
    return texts;
  }

  std::shared_ptr<plat::ScriptedAnswerer> answers = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scoped{answers};
  CCity city;
  CCityRouteSearch search;
  std::vector<CVector3> positions;
  std::vector<std::uint32_t> ids;
};

TEST_F(RouteSearchTest, CheapestRouteGoalFirst) {
  Node(1, 0, 0);
  Node(2, 1, 0);
  Node(3, 2, 0);
  Node(4, 1, 1);
  Connect(1, 2, 1);
  Connect(2, 3, 1);
  Connect(1, 4, 1.5f);
  Connect(4, 3, 1.5f);
  ASSERT_TRUE(Route(1, 3));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 2, 1}));
  ASSERT_EQ(positions.size(), 3u);
  EXPECT_FLOAT_EQ(positions[0].x, 2);
  EXPECT_FLOAT_EQ(positions[1].x, 1);
  EXPECT_FLOAT_EQ(positions[2].x, 0);
  EXPECT_FLOAT_EQ(positions[0].y, 0);

  // Connections work both ways; start and goal may coincide.
  ASSERT_TRUE(Route(3, 1));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3}));
  ASSERT_TRUE(Route(4, 4));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{4}));
  EXPECT_TRUE(answers->Boxes().empty());
}

TEST_F(RouteSearchTest, EqualEstimatesTakeTheLaterNodeFirst) {
  Node(1, 0, 0);
  Node(2, 1, 1);
  Node(4, 1, -1);
  Node(3, 2, 0);
  Connect(1, 2, 1);
  Connect(1, 4, 1);
  Connect(2, 3, 1);
  Connect(4, 3, 1);
  ASSERT_TRUE(Route(1, 3));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 4, 1}));
}

TEST_F(RouteSearchTest, ClosedNodeThatGetsCheaperPassesItOn) {
  // A is closed through the dear direct connection before B shows the cheap way to it.
  Node(1, 0, 0);    // start
  Node(2, 1, 0);    // A
  Node(3, 0, 10);   // B
  Node(9, 2, 0);    // goal
  Connect(1, 2, 5);
  Connect(1, 3, 1);
  Connect(3, 2, 1);
  Connect(2, 9, 20);
  ASSERT_TRUE(Route(1, 9));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{9, 2, 3, 1}));
}

TEST_F(RouteSearchTest, UnusableConnectionsAndUnreachableGoals) {
  Node(1, 0, 0);
  Node(2, 1, 0);
  Node(3, 2, 0);
  Node(5, 9, 9);
  Connect(1, 2, 1);
  Connect(2, 3, 1);
  Connect(3, 1, -5);  // would loop for ever
  Connect(2, 5, std::numeric_limits<float>::quiet_NaN());
  ASSERT_TRUE(Route(1, 3));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 2, 1}));
  EXPECT_FALSE(Route(1, 5));
  EXPECT_TRUE(answers->Boxes().empty()) << "an unreachable goal shows no box";

  // A node keeps 32 connections: its link to 2 and the first 31 of these.
  for (int i = 0; i < 40; ++i) {
    Node(100 + i, static_cast<float>(i), 50);
    Connect(1, 100 + i, 1);
  }
  EXPECT_TRUE(Route(1, 130));
  EXPECT_FALSE(Route(1, 131));
}

TEST_F(RouteSearchTest, UnknownNodesAreReported) {
  Node(1, 0, 0);
  EXPECT_FALSE(Route(7, 8));  // both unknown: the goal is reported
  EXPECT_FALSE(Route(7, 1));
  const std::vector<std::wstring> texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find(L"( 1.6264 )"), std::wstring::npos) << std::string(texts[0].begin(), texts[0].end());
  EXPECT_NE(texts[1].find(L"( 1.6276 )"), std::wstring::npos);
}

}  // namespace
