// The city resource loader's side of the controller's request slots: it takes each record a slot
// opens and forgets its open request when a slot it loads for closes. The loader joins once
// (CCityLoad::Attach); a controller no loader joined has nobody to tell.
#pragma once

class CRequestRecord;

class CLoadRequestSink {
public:
  virtual void AttachLoadRequest(CRequestRecord* record) = 0;
  virtual void ResetLoadRequest() = 0;

protected:
  ~CLoadRequestSink() = default;
};
