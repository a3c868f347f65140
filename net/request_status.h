// What a watcher may read of a request while it travels: whether it has ended and with what
// status. The request record of the request layer implements it; the statistics post watch of
// the main controller reads it once per frame.
#pragma once

#include "platform/base/base.h"

class IRequestStatus {
public:
  // Set once the request has ended: answered, completed or failed.
  virtual bool IsDone() const = 0;
  // The HRESULT or resource-manager status of the completion; 0 is success.
  virtual LONG GetStatus() const = 0;

protected:
  ~IRequestStatus() = default;
};
