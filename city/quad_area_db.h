// CQuadAreaMgrDB: the registry of the quads' area managers by area-manager id, kept until exit.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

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

// Adds a rectangle area to the manager with id `managerId`, making the manager (and setting the
// id) when the id is 0 or unknown. False, and no area, for an empty shape or coordinates, a shape
// other than "rect" (in any case) or coordinates that are no rectangle.
bool AddQuadAreaToManager(std::uint32_t& managerId, const CString& href, const CString& alt, const CString& shape,
                          const CString& coords, const CString& type, int loop, int download,
                          boost::shared_ptr<CQuadArea>& area);
