// The world start-up of the main controller, run once from the main view's initial update.
#include <filesystem>

#include "city/world.h"
#include "controller/controller_host.h"
#include "controller/main_controller.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "engine/material.h"
#include "engine/particles.h"
#include "net/file_cache.h"
#include "platform/text/convert.h"

namespace {

bool IsRegularFile(const CString& path) {
  std::error_code error;
  return !path.IsEmpty() && std::filesystem::is_regular_file(plat::WideToUtf8(path.str()), error);
}

}  // namespace

HRESULT CMainController::InitWorld() {
  CVekSettings* settings = CVekSettings::GetInstance();
  // A cache folder must be had: without a cache path the settings take their defaults.
  if (settings->GetText(VS_CacheFolder).IsEmpty()) settings->ResetSettingsToDefaults(CVekSettings::kNotStored);
  controller::TheHost().PrepareCityTables();
  DoUpdateMemoryStatus();
  C3DWorld* world = C3DWorld::GetInstance();
  if (FAILED(world->OneTimeInit())) return E_FAIL;
  if (!m_particleSystem) m_particleSystem = boost::shared_ptr<C3DParticleSystem>(new C3DParticleSystem());
  (void)m_particleSystem->OneTimeInit();
  controller::TheHost().ApplyStartupPaths();
  for (int index : {VS_DefaultXMLPath, VS_LanguagesPath}) {
    const CString path = settings->GetText(index);
    if (IsRegularFile(path)) (void)CVekXMLParser::GetInstance()->ParseFile(path);
  }
  const CString cacheFolder = settings->GetText(VS_CacheFolder);
  SetTextureTempFolder(cacheFolder.GetString());
  controller::TheHost().UpdateResManBasePath();
  Vekra::CFileCacheMgr::GetInstance()->SetRoot(cacheFolder);
  return S_OK;
}
