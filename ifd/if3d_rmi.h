// The resource holder of an interface definition: the XML text and pictures it was read from,
// one typed manager per resource type of the in-scene interfaces' sets.
#pragma once

#include "net/rmi.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

class CIF3DRMI : public CRMI {
public:
  // One manager per type of every set flagged for the universe or the startup.
  CIF3DRMI();
  ~CIF3DRMI() override;

  // Sets the in-use mark of the first "CitySplash" resource; false when none is held.
  bool MarkCitySplashInUse(bool inUse);
  // Adds the memory of every manager to `*bytes`, under the label "CIF3DRMI::DoLogInMemory"
  // preceded by the caller's label.
  void DoLogInMemory(const CString* label, LONGLONG* bytes) const;
};
