/*
 * Ties the holder's type set-up to its lifetime with paired InitTypeSet calls, and adds in-use
 * marking and labelled memory reporting to the base.
 */
#include "ifd/if3d_rmi.h"

#include "platform/text/format.h"

namespace {

constexpr ResourceType kCitySplash = 10;

}  // namespace

CIF3DRMI::CIF3DRMI() { InitTypeSet(true, ResourceTypeSetEnd); }

CIF3DRMI::~CIF3DRMI() { InitTypeSet(false, ResourceTypeSetEnd); }

bool CIF3DRMI::MarkCitySplashInUse(bool inUse) {
  CVekResourceMgr* manager = GetManager(kCitySplash);
  CVekResource* resource = manager ? manager->GetFirst() : nullptr;
  if (!resource) return false;
  resource->used = inUse ? 1 : 0;
  return true;
}

void CIF3DRMI::DoLogInMemory(const CString* label, LONGLONG* bytes) const {
  if (!bytes) return;
  const wchar_t* own = L"CIF3DRMI::DoLogInMemory";
  // A label "Splash" gives "Splash CIF3DRMI::DoLogInMemory"; a null one leaves the bare name.
  const std::wstring text = label ? plat::Format(L"%s %s", label->GetString(), own) : std::wstring(own);
  CRMI::DoLogInMemory(text.c_str(), *bytes);
}
