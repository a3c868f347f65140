// One counted reference to a Direct3D or D3DX object: copies add a reference, the end of the
// holder gives it back. Lets the mesh resources be copied member-wise, as the tables copy them.
#pragma once

#include <utility>

template <class T>
class CComRef {
public:
  CComRef() = default;
  CComRef(const CComRef& other) : m_p(other.m_p) {
    if (m_p != nullptr) m_p->AddRef();
  }
  CComRef(CComRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  CComRef& operator=(CComRef other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~CComRef() { Reset(); }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // Gives back the reference held; the holder is empty afterwards.
  void Reset() {
    if (m_p != nullptr) std::exchange(m_p, nullptr)->Release();
  }
  // For calls that hand out a new reference: empties the holder and answers where to put it.
  T** Receive() {
    Reset();
    return &m_p;
  }

private:
  T* m_p = nullptr;
};
