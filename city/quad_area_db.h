// CQuadAreaMgrDB: the registry of the quads' area managers by area-manager id, kept until exit.
#pragma once

#include "core/area_records.h"
#include "core/singleton.h"
#include "core/tmap.h"

class CQuadAreaMgrDB : public CTVekSingleton<CQuadAreaMgrDB> {
public:
  CQuadAreaMgrDB() = default;
  ~CQuadAreaMgrDB() override { m_managers.Clear(); }

  CTMap<CQuadAreaMgr>& GetManagers() { return m_managers; }

private:
  CTMap<CQuadAreaMgr> m_managers;
};
