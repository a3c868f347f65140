#include "if3d/util_functions.h"

#include <string>

#include "if3d/strings.h"
#include "ifd/items.h"

namespace IF3D {

namespace {

template <class Pick>
bool ReadLinkParam(unsigned paramId, const boost::shared_ptr<IFD::CLink>& link, std::uint32_t& out, Pick pick) {
  if (!link) return false;
  const std::wstring name = CStrings::GetInstance()->GetParamWString(paramId);
  // The link's own parameters, not copies: a copy marks every field as set. An empty name (an id
  // without a table entry) still matches a parameter whose empty name is marked as set.
  for (const auto& param : link->Params) {
    if (!param || !param->ValueSet || param->Value != name) continue;
    std::int32_t value = 0;
    if (!pick(*param, value)) break;
    out = static_cast<std::uint32_t>(value);
    return true;
  }
  out = 0;
  return false;
}

}  // namespace

bool CUtilFunctions::GetLinkParamTextId(unsigned paramId, const boost::shared_ptr<IFD::CLink>& link,
                                        std::uint32_t& out) {
  return ReadLinkParam(paramId, link, out, [](const IFD::Param& p, std::int32_t& v) {
    v = p.TextId;
    return p.TextIdSet;
  });
}

bool CUtilFunctions::GetLinkParamImageId(unsigned paramId, const boost::shared_ptr<IFD::CLink>& link,
                                         std::uint32_t& out) {
  return ReadLinkParam(paramId, link, out, [](const IFD::Param& p, std::int32_t& v) {
    v = p.ImageId;
    return p.ImageIdSet;
  });
}

}  // namespace IF3D
