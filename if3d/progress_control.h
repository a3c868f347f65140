// IF3D::CProgressControl: the owner of an in-scene progress bar, built from a trigger link: it
// reads the link's parameters, finds the text and image items they name, has the dialog create
// the bar, dresses its two faces, puts the label as its caption and fills it to the start value.
// User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "if3d/link_params.h"
#include "platform/text/cstring.h"

class C3DInterfaceDialog;
class C3DInterfaceFace;
class C3DProgressBar;

namespace IFD {
class CLink;
}  // namespace IFD

namespace IF3D {

class CImage;
class CText;

class CProgressControl {
public:
  static constexpr std::int32_t kLinkId = 10001;
  static constexpr std::uint32_t kHotKey = 49;

  // A missing parameter or item leaves the control without a bar.
  CProgressControl(C3DInterfaceDialog* dialog, std::uint32_t interfaceId, const boost::shared_ptr<IFD::CLink>& link,
                   int x, int y, int width, int height);
  ~CProgressControl();
  CProgressControl(const CProgressControl&) = delete;
  CProgressControl& operator=(const CProgressControl&) = delete;

  bool ReadParams(const boost::shared_ptr<IFD::CLink>& link);
  bool ResolveItems();
  // Nothing without a bar; the bar ignores values outside 0 to 1.
  void SetProgress(float fraction);

  C3DProgressBar* GetControl() const { return m_control; }
  std::uint32_t GetRenderItemId() const { return m_renderItemId; }
  std::int32_t GetStartValue() const { return m_startValue; }
  const CString& GetLabel() const { return m_label; }

private:
  C3DProgressBar* m_control = nullptr;
  C3DInterfaceDialog* m_dialog = nullptr;
  std::uint32_t m_renderItemId = 0;
  std::uint32_t m_renderLayer = 0;
  std::uint32_t m_interfaceId = 0;
  CControlItems m_items;
  std::int32_t m_maxLength = 0;
  std::int32_t m_startValue = 0;
  CString m_label;
};

}  // namespace IF3D
