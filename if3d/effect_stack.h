// IF3D::CEffectStack: the effects in force while a running action applies image and text
// changes. A visual change pushes its effects when it starts and pops them when it ends; readers
// apply them from the bottom (first pushed) up. The effects belong to their definitions.
#pragma once

#include <cstddef>
#include <deque>

namespace IFD {
class CEffect;
}  // namespace IFD

namespace IF3D {

class CEffectStack {
public:
  virtual ~CEffectStack() = default;

  void Push(const IFD::CEffect* effect) { m_effects.push_back(effect); }
  // The number of entries left; 0 and nothing done on an empty stack.
  std::size_t Pop() {
    if (m_effects.empty()) return 0;
    m_effects.pop_back();
    return m_effects.size();
  }
  void Clear() { m_effects.clear(); }
  bool IsEmpty() const { return m_effects.empty(); }
  std::size_t GetCount() const { return m_effects.size(); }

  // Bottom to top.
  std::deque<const IFD::CEffect*>::const_iterator begin() const { return m_effects.begin(); }
  std::deque<const IFD::CEffect*>::const_iterator end() const { return m_effects.end(); }

private:
  std::deque<const IFD::CEffect*> m_effects;
};

}  // namespace IF3D
