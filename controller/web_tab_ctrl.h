// The tab control of the 2D web view. The program's one instance is a global built at start-up.
#pragma once

class CWebTabWindowCtrl {
public:
  // The four numbers of the tab's layout, kept as given.
  constexpr CWebTabWindowCtrl(int value1, int value2, int value3, int value4)
      : m_values{value1, value2, value3, value4} {}

  // 0 to 3: the numbers in the order given.
  constexpr int GetValue(int index) const { return m_values[index]; }

private:
  int m_values[4];
};

// Constant-initialised, so it is ready for any static initialiser.
extern CWebTabWindowCtrl g_webTabWindowCtrl;
