// The interface communication layer: it turns the user's intentions into requests and low-level
// events. Its one instance is made by a static initialiser, so it exists before the application
// object starts.
#pragma once

#include "core/singleton.h"

class CInterfaceCommunicationLayer : public CTVekSingleton<CInterfaceCommunicationLayer> {
public:
  CInterfaceCommunicationLayer() = default;
  ~CInterfaceCommunicationLayer() override = default;
  CInterfaceCommunicationLayer(const CInterfaceCommunicationLayer&) = delete;
  CInterfaceCommunicationLayer& operator=(const CInterfaceCommunicationLayer&) = delete;
};

// The instance made at start-up, for the application shell.
extern CInterfaceCommunicationLayer* g_interfaceCommunicationLayer;
