#include "controller/interface_comm_layer.h"

CInterfaceCommunicationLayer* g_interfaceCommunicationLayer = CInterfaceCommunicationLayer::GetInstance();
