// Interface XML comes from the server: read any bytes into a generic and a template definition
// and write the actions back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ifd/ifd_xml_parser.h"
#include "ifd/interface_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  IFD::CInterfaceMgr generic(1, IFD::IFGeneric);
  IFD::CTemplateMgr templates(2);
  IFD::CInterfaceMgr* targets[] = {&generic, &templates};
  for (IFD::CInterfaceMgr* target : targets) {
    CString error;
    (void)CIFDXMLParser::GetInstance()->Parse(text, target, &error, nullptr, nullptr);
    std::string out;
    for (const auto& [id, action] : target->Actions) {
      IFD::WriteLiveItems(action->StartItems, out, 0);
      IFD::WriteLiveItems(action->StopItems, out, 0);
    }
  }
  return 0;
}
