// The program's debug log. Methods pass it a trace text (their class and method, often with a
// printf-style format and its arguments); in this build the writing does nothing, so a trace
// costs only its call. There is no log file and no level, and so no state to keep.
#pragma once

#include "core/singleton.h"

class CVekDebugLog : public CTVekSingleton<CVekDebugLog> {
public:
  // Takes a trace text or format with its arguments, narrow or wide, and writes nothing.
  template <typename Ch, typename... Args>
  void Write(const Ch* /*format*/, const Args&... /*args*/) {}
};
