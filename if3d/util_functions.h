// IF3D::CUtilFunctions: reads typed values of a link's parameters by parameter id (the names of
// IF3D::CStrings). A stateless base mixed into the objects that own or build live interfaces.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

namespace IFD {
class CLink;
}  // namespace IFD

namespace IF3D {

class CUtilFunctions {
public:
  virtual ~CUtilFunctions() = default;

  // The TextId of the link's first parameter named after `paramId`. An empty link gives false and
  // leaves `out` as it was; a missing parameter or an unset TextId gives false and 0.
  static bool GetLinkParamTextId(unsigned paramId, const boost::shared_ptr<IFD::CLink>& link, std::uint32_t& out);
  // The same with ImageId.
  static bool GetLinkParamImageId(unsigned paramId, const boost::shared_ptr<IFD::CLink>& link, std::uint32_t& out);
};

}  // namespace IF3D
