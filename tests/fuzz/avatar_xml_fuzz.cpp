// Avatar definitions come from the server: read any bytes into a registry and walk what was
// linked through the model's searches.
#include <cstddef>
#include <cstdint>
#include <string>

#include "avatars/av_xml_parser.h"
#include "avatars/avatar_definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  boost::shared_ptr<AVD::CAvatarMgr> registry(new AVD::CAvatarMgr);
  CString error;
  (void)CAVXMLParser::GetInstance()->Parse(text, registry, &error, nullptr, nullptr);
  AVD::CLimitManager user;
  user.AddLimits(L"vip gold");
  for (const auto& [id, avatar] : registry->avatars) {
    for (const auto& baseMesh : avatar->baseMeshes) {
      for (const auto& item : baseMesh->items) {
        const std::int32_t mesh = item->GetNextMesh(0, user);
        (void)item->GetNextTexture(mesh, item->GetPreviousTexture(mesh, 0, user), user);
        (void)item->CountAllowedTextures(0, user);
      }
    }
  }
  for (const auto& [id, palette] : registry->palettes) (void)palette->GetNearestColor(1, 2, 3, 4);
  return 0;
}
