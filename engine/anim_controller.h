// What the animated mesh tells its owner: an animation track ran through to its end and wrapped
// around. The avatar listens.
#pragma once

#include <cstdint>

#include "platform/text/cstring.h"

class CAnimController {
public:
  // `track` is 1 or 2. Returning false makes the mesh forget this listener.
  virtual bool OnTrackLoop(std::uint16_t /*track*/, const CString& /*animationName*/) { return false; }

protected:
  CAnimController() = default;
  CAnimController(const CAnimController&) = default;
  CAnimController& operator=(const CAnimController&) = default;
  ~CAnimController() = default;
};
