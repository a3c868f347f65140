/*
 * Supplies the calling side and the description tables of two dual interfaces. Each proxy method
 * hands its arguments to Call with a slot number, which goes through ProxyCore to the peer. The
 * registered table ties the same slot to the real member function, so a slot in a proxy must equal
 * the one in its Method row. Slots begin at 7 because IUnknown fills 0 to 2 and IDispatch 3 to 6.
 */
#include "platform/com/lumo.h"

#include <mutex>

namespace plat::com {
namespace {

class LumoApplicationProxy final : public Proxy<ILumoApplication> {
public:
  using Proxy::Proxy;
  HRESULT SwitchFocusToApplication() override { return Call(7); }
  HRESULT MozillaIsExiting() override { return Call(8); }
  HRESULT SwitchFocusToApplicationMapView() override { return Call(9); }
};

class LumoMozillaProxy final : public Proxy<ILumoMozilla> {
public:
  using Proxy::Proxy;
  HRESULT LoadURI(BSTR uri) override { return Call(7, uri); }
  HRESULT Ping() override { return Call(8); }
  HRESULT SwitchFocusToMozilla() override { return Call(9); }
  HRESULT ApplicationIsExiting() override { return Call(10); }
  // The static type IUnknown* selects the argument traits, so the value travels as an interface
  // pointer described by IID_IUnknown.
  HRESULT put_LumoApplication(IUnknown* application) override { return Call(11, application); }
  HRESULT SetPosition(LONG x, LONG y, LONG width, LONG height) override { return Call(12, x, y, width, height); }
};

}  // namespace

void RegisterLumoInterfaces() {
  // Later calls return at once, and concurrent callers wait until both descriptions are
  // registered.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterInterface(Describe<ILumoApplication, LumoApplicationProxy>(
        "ILumoApplication",
        {
            Method<&ILumoApplication::SwitchFocusToApplication>(7, 1, "SwitchFocusToApplication"),
            Method<&ILumoApplication::MozillaIsExiting>(8, 2, "MozillaIsExiting"),
            Method<&ILumoApplication::SwitchFocusToApplicationMapView>(9, 3, "SwitchFocusToApplicationMapView"),
        }));
    RegisterInterface(Describe<ILumoMozilla, LumoMozillaProxy>(
        "ILumoMozilla",
        {
            Method<&ILumoMozilla::LoadURI, ArgKind::Bstr>(7, 1, "LoadURI"),
            Method<&ILumoMozilla::Ping>(8, 2, "Ping"),
            Method<&ILumoMozilla::SwitchFocusToMozilla>(9, 3, "SwitchFocusToMozilla"),
            Method<&ILumoMozilla::ApplicationIsExiting>(10, 4, "ApplicationIsExiting"),
            Method<&ILumoMozilla::put_LumoApplication, ArgKind::Interface>(11, 5, "LumoApplication",
                                                                           DISPATCH_PROPERTYPUT),
            Method<&ILumoMozilla::SetPosition, ArgKind::Long, ArgKind::Long, ArgKind::Long, ArgKind::Long>(
                12, 6, "SetPosition"),
        }));
  });
}

}  // namespace plat::com
