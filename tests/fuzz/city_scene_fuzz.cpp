// A city's scene built from the city description a server sent: the description is read into a
// city as the browser reads it, the whole scene is built on the fuzz device and one frame of the
// world is drawn.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "city/city3d.h"
#include "city/city_description_reader.h"
#include "city/page_pool.h"
#include "city/quad_area_db.h"
#include "city/skin_table.h"
#include "city/world.h"
#include "city/xml_name_tables.h"
#include "core/settings.h"
#include "core/vek_xml_parser.h"
#include "engine/managers.h"
#include "engine/material.h"
#include "events/vek_event_mgr.h"
#include "platform/d3d8/png_file.h"
#include "tests/fuzz/fuzz_device.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  IDirect3DDevice8* device = vekfuzz::Device();
  if (device == nullptr) return 0;
  static const bool ready = [] {
    RegisterCityXmlNameTables();
    CVekXMLParser::SetDocumentReader(&GetCityDocumentReader());
    CVekSettings& settings = *CVekSettings::GetInstance();
    // Malformed documents raise the error box each time: its statistics would only slow the run.
    settings.SetValue(VS_SessionPrivate, 1);
    settings.SetValue(VS_LoadAMapFile, 0);
    // The standard textures a scene shows before its pages: one small picture stands for each
    // (the loader reads a file by its content).
    const std::filesystem::path program = vekfuzz::WorkFolder() / "program";
    std::filesystem::create_directories(program / "textures");
    plat::d3d8::RgbaImage picture;
    picture.width = picture.height = 8;
    picture.pixels.assign(8 * 8 * 4, 200);
    for (const char* name : {"black.dds", "sysNotLoaded.png", "sysNoContent.png", "sysBlank.dds",
                             "sysSubwayfront.jpg", "sysParticle.tga", "city1.png"})
      if (!plat::d3d8::WritePng((program / "textures" / name).string(), picture)) std::abort();
    settings.SetText(VS_ProgramFolder, CString((program.wstring() + L"/").c_str()));
    SetTextureTempFolder(program.wstring().c_str());
    return true;
  }();
  (void)ready;
  {
    C3DCity city(2, [](CSkinInfo&, int, int, BYTE) { return false; });
    GetCityDocumentReader().SetTargetObject(&city);
    SetXmlDocumentKind(kXmlDocumentKindCityData);
    const bool read =
        CVekXMLParser::GetInstance()->ParseBuffer(std::string(reinterpret_cast<const char*>(data), size));
    SetXmlDocumentKind(kXmlDocumentKindNone);
    GetCityDocumentReader().SetTargetObject(nullptr);
    if (read) {
      C3DWorld& world = *C3DWorld::GetInstance();
      world.SetDevice(device);
      world.GetOctree().Create(-10, 10, -1, 5, -10, 10);
      (void)city.BuildScene(device, reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000)), 0.1f);
      (void)world.RenderFrame(device);
    }
  }
  C3DWorld::DestroyInstance();
  CSkinTable::GetInstance()->Clear();
  {
    CSingleLock lock(&ItemLock(), TRUE);
    CGenerateQuadPool::GetInstance()->Clear();
  }
  CitySceneGlobals().windowQuads.clear();
  Vekra::CVekEventMgr::GetInstance()->RemoveEvents(Vekra::StopLoading);
  Vekra::CVekEventMgr::GetInstance()->ClearCurrent();
  // Lights and area managers outlive a city; each run starts without them.
  CCityDescriptionReader::CityGlobalLight().reset();
  C3DLightManager::GetInstance()->ClearLocked();
  CQuadAreaMgrDB::GetInstance()->GetManagers().Clear();
  return 0;
}
