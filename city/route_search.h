// The route between two path nodes of a city: a best-first search over the path network with the
// straight-line distance to the goal as its estimate, an open list kept sorted by estimate, a
// closed list, and a propagation of costs that improve after a node was closed.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/geometry.h"

class CCity;

class CCityRouteSearch {
public:
  static constexpr int kMaxNeighbours = 32;
  static constexpr std::size_t kMaxRouteNodes = 65535;

  // The search records of the city's path network. A connection with a negative or non-finite
  // cost counts as absent; a node keeps its first 32 connections.
  void Build(const CCity& city);

  // The route from the goal back to the start: positions (x, 0, z) and node ids. False when a
  // node is unknown (with an error box) or the goal cannot be reached (without one), or when the
  // route would be longer than 65,535 nodes.
  bool FindRoute(std::uint32_t startId, std::uint32_t goalId, std::vector<CVector3>& positions,
                 std::vector<std::uint32_t>& ids);

private:
  struct Node {
    std::uint32_t id = 0;
    CVector3 position;
    float estimate = 0;
    float cost = 0;
    float remaining = 0;
    std::uint16_t neighbourCount = 0;
    Node* parent = nullptr;
    Node* next = nullptr;  // in the open or closed list
    Node* neighbours[kMaxNeighbours] = {};
    float edgeCosts[kMaxNeighbours] = {};
    enum class List : std::uint8_t { None, Open, Closed } list = List::None;
  };

  Node* Find(std::uint32_t id);
  void InsertOpen(Node* node);
  void SortOpen();
  void PropagateCost(Node* node);
  static float Distance(const CVector3& a, const CVector3& b);

  std::vector<Node> m_nodes;
  std::map<std::uint32_t, std::size_t> m_index;
  Node* m_open = nullptr;
  Node* m_closed = nullptr;
  std::vector<Node*> m_stack;  // the propagation stack
};
