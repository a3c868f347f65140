// The avatar create interface's definition and the avatar definitions come from the server: the
// bytes up to the first NUL are read as the interface, the rest (or a built-in registry) as the
// avatar definitions, and the rows are built on them; the bytes also go through the definition
// text's decoding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "avatars/av_xml_parser.h"
#include "avatars/avatar_data_manager.h"
#include "ifd/ifd_xml_parser.h"
#include "ifd/interface_mgr.h"

namespace {

const char kRegistry[] =
    "<AvatarData><ColorPalette Id=\"1\"><Color Id=\"1\" SortOrder=\"1\"/><Color Id=\"2\" SortOrder=\"2\"/>"
    "</ColorPalette><Avatar Id=\"1\"><BaseMesh Id=\"1\"><Item SortOrder=\"0\" DisplayName=\"Shirt\">"
    "<Mesh ResourceId=\"5\"><Texture Id=\"1\" PaletteId=\"1\"/></Mesh></Item>"
    "<Item SortOrder=\"1\" DisplayName=\"Hat\"><Mesh ResourceId=\"6\"/></Item></BaseMesh></Avatar></AvatarData>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  const std::string interfaceText = bytes.substr(0, split);
  const std::string avatarText = split == std::string::npos ? std::string(kRegistry) : bytes.substr(split + 1);

  IFD::CAvatarCreateMgr definition(1);
  CString error;
  (void)CIFDXMLParser::GetInstance()->Parse(interfaceText, &definition, &error, nullptr, nullptr);
  boost::shared_ptr<AVD::CAvatarMgr> registry(new AVD::CAvatarMgr);
  (void)CAVXMLParser::GetInstance()->Parse(avatarText, registry, &error, nullptr, nullptr);

  CAvatarDataManager* manager = CAvatarDataManager::GetInstance();
  for (const auto& [id, avatar] : registry->avatars) {
    for (const auto& baseMesh : avatar->baseMeshes) {
      manager->BuildCreateInterface(&definition, registry, id, baseMesh->Id);
      for (const auto& item : baseMesh->items) manager->RebuildItemColors(&definition, registry, id, baseMesh->Id, item->SortOrder, 1);
    }
  }

  CVekResourceMgr* xml = manager->GetManager(FindXmlResourceTypeOfSet(kAvatarResourceTypeSet));
  if (xml != nullptr && !bytes.empty()) {
    (void)xml->AddFromMemory(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<LONG>(bytes.size()), 1, L"");
    CString text;
    (void)manager->GetAvatarXmlText(text);
    (void)xml->RemoveResource(1);
  }
  return 0;
}
