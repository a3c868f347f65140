/*
 * Finds a route between two path nodes with an A* search. Build copies the city's nodes and
 * connections into a graph and must run before FindRoute, again whenever they change. FindRoute
 * keeps open nodes in a linked list sorted by estimate, which is the cost so far plus the straight
 * distance to the goal.
 */
#include "city/route_search.h"

#include <cmath>

#include "city/city.h"
#include "city/error_box.h"

namespace {

constexpr int kRouteErrorMajor = 1;
constexpr int kMissingGoal = 6264;
constexpr int kMissingStart = 6276;

}  // namespace

float CCityRouteSearch::Distance(const CVector3& a, const CVector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void CCityRouteSearch::Build(const CCity& city) {
  m_nodes.clear();
  m_index.clear();
  m_open = m_closed = nullptr;
  const auto& nodes = city.GetPathNodes();
  // The vector gets its full size before pointers into it are taken; resizing it later would break
  // the neighbour links.
  m_nodes.resize(nodes.size());
  std::size_t at = 0;
  for (const auto& [id, source] : nodes) {
    Node& node = m_nodes[at];
    node.id = static_cast<std::uint32_t>(id);
    // Height is dropped, so distances are measured on the ground plane.
    node.position = CVector3(source.x, 0.0f, source.z);
    m_index[node.id] = at++;
  }
  for (const auto& [serial, connection] : city.GetPathConnections()) {
    // A cost the search cannot add up safely makes the connection unusable.
    if (!std::isfinite(connection.distance) || connection.distance < 0) continue;
    Node* a = Find(static_cast<std::uint32_t>(connection.startId));
    Node* b = Find(static_cast<std::uint32_t>(connection.endId));
    if (!a || !b) continue;
    const float cost = connection.distance;
    auto join = [cost](Node* from, Node* to) {
      if (from->neighbourCount >= kMaxNeighbours) return;
      from->neighbours[from->neighbourCount] = to;
      from->edgeCosts[from->neighbourCount] = cost;
      ++from->neighbourCount;
    };
    join(a, b);
    // A connection from a node to itself is entered once.
    if (a != b) join(b, a);
  }
}

CCityRouteSearch::Node* CCityRouteSearch::Find(std::uint32_t id) {
  const auto it = m_index.find(id);
  return it == m_index.end() ? nullptr : &m_nodes[it->second];
}

void CCityRouteSearch::InsertOpen(Node* node) {
  node->list = Node::List::Open;
  // Walking the links themselves lets the head be replaced like any other place. Inserting 5 into
  // 3, 5, 8 puts it before the old 5.
  Node** link = &m_open;
  while (*link && (*link)->estimate < node->estimate) link = &(*link)->next;
  node->next = *link;
  *link = node;
}

void CCityRouteSearch::SortOpen() {
  // A bubble sort on links: 7, 3, 5 becomes 3, 5, 7 in one pass, and a second pass without swaps
  // ends it.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (Node** link = &m_open; *link && (*link)->next; link = &(*link)->next) {
      Node* first = *link;
      Node* second = first->next;
      if (first->estimate <= second->estimate) continue;
      first->next = second->next;
      second->next = first;
      *link = second;
      swapped = true;
    }
  }
}

void CCityRouteSearch::PropagateCost(Node* node) {
  m_stack.clear();
  for (Node* from = node;;) {
    for (int i = 0; i < from->neighbourCount; ++i) {
      Node* to = from->neighbours[i];
      const float t = from->cost + from->edgeCosts[i];
      // Only a real gain spreads. If a node's cost drops to 6 over an edge of 2, a neighbour at 12
      // becomes 8 and is pushed, while one at 7 stays.
      if (to->cost <= t) continue;
      to->cost = t;
      to->parent = from;
      to->estimate = t + to->remaining;
      m_stack.push_back(to);
    }
    if (m_stack.empty()) return;
    from = m_stack.back();
    m_stack.pop_back();
  }
}

bool CCityRouteSearch::FindRoute(std::uint32_t startId, std::uint32_t goalId, std::vector<CVector3>& positions,
                                 std::vector<std::uint32_t>& ids) {
  m_open = m_closed = nullptr;
  for (Node& node : m_nodes) {
    node.parent = nullptr;
    node.next = nullptr;
    node.list = Node::List::None;
  }
  Node* goal = Find(goalId);
  if (!goal) {
    ShowErrorBox(kErrorTextCityData, kRouteErrorMajor, kMissingGoal);
    return false;
  }
  Node* start = Find(startId);
  if (!start) {
    ShowErrorBox(kErrorTextCityData, kRouteErrorMajor, kMissingStart);
    return false;
  }
  start->cost = 0;
  start->remaining = Distance(start->position, goal->position);
  start->estimate = start->remaining;
  start->list = Node::List::Open;
  m_open = start;

  for (;;) {
    // An empty list means the goal cannot be reached; this returns false without an error box.
    if (!m_open) return false;
    Node* node = m_open;
    m_open = node->next;
    node->next = m_closed;
    node->list = Node::List::Closed;
    m_closed = node;
    // The search ends when the goal is taken from the list, not when first seen, since a cheaper
    // way may turn up in between.
    if (node == goal) break;
    bool resort = false;
    for (int i = 0; i < node->neighbourCount; ++i) {
      Node* neighbour = node->neighbours[i];
      const float t = node->cost + node->edgeCosts[i];
      switch (neighbour->list) {
        case Node::List::Open:
          if (t < neighbour->cost) {
            neighbour->parent = node;
            neighbour->cost = t;
            neighbour->estimate = t + neighbour->remaining;
            resort = true;
          }
          break;
        case Node::List::Closed:
          // Stored connection costs can be smaller than the straight distance, so even a closed
          // node can become cheaper, and the gain is passed on.
          if (t < neighbour->cost) {
            neighbour->cost = t;
            neighbour->estimate = t + neighbour->remaining;
            neighbour->parent = node;
            PropagateCost(neighbour);
          }
          break;
        case Node::List::None:
          neighbour->cost = t;
          neighbour->parent = node;
          neighbour->remaining = Distance(neighbour->position, goal->position);
          neighbour->estimate = neighbour->remaining + t;
          InsertOpen(neighbour);
          break;
      }
    }
    // One sort after the loop covers all estimates lowered in it.
    if (resort) SortOpen();
  }

  // Parents form a tree over the nodes; the walk is bounded all the same.
  std::size_t count = 0;
  // With 3 nodes, a loop of parents would stop at a count of 4 and be rejected below.
  for (Node* n = goal; n && count <= m_nodes.size(); n = n->parent) ++count;
  if (count > m_nodes.size() || count > kMaxRouteNodes) return false;
  positions.resize(count);
  ids.resize(count);
  // The output runs from goal to start, so index 0 is the goal. If both are the same node, the
  // route has one entry.
  Node* n = goal;
  for (std::size_t i = 0; i < count; ++i, n = n->parent) {
    positions[i] = n->position;
    ids[i] = n->id;
  }
  return true;
}
