// The loading screen's progress and the avatar-visibility menu of the main view.
#include <algorithm>
#include <utility>

#include "app/app_form.h"
#include "app/app_services.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/skin_images.h"
#include "core/settings.h"
#include "events/stats_manager.h"
#include "events/vek_event_mgr.h"
#include "platform/gdi/gdiplus.h"

namespace {

// How far each interface screen state has brought a load.
constexpr float kLoadStepWeights[27] = {0,    0,    0,    0,    0,    0,    0,    0,    0,
                                        0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.32f, 0.35f, 0.37f,
                                        0.39f, 0.44f, 0.49f, 0.5f, 0.51f, 0.52f, 0.55f, 0.55f, 0};
constexpr float kProgressInterval = 1.0f / 15.0f;
constexpr UINT kLoadingBackgroundWidth = 1024;
constexpr Gdiplus::ARGB kLoadingBackgroundColour = 0xFFA3A3A3;

// The elapsed part of a queued timed event, or -1 when none is queued.
float ElapsedFraction(std::int32_t code, bool negativeTotalIsDone) {
  float timer = 0.0f, total = 0.0f;
  if (!Vekra::CVekEventMgr::GetInstance()->FindEvent(code, &timer, &total, Vekra::VEK_LIST_BOTH)) return -1.0f;
  // Only a caller that asks for it takes a negative total as finished; UpdateLoadingProgress does
  // so for EnterCity.
  if (total < 0.0f && negativeTotalIsDone) return 1.0f;
  // A zero total counts as just begun and keeps the division below from dividing by zero.
  if (total == 0.0f) return 0.0f;
  // The timer holds what is left: 1 of a total of 4 gives 0.75. A timer above its total is held at
  // 0.
  return std::max(0.0f, 1.0f - timer / total);
}

}  // namespace

void CAppForm::UpdateLoadingProgress(float frameSeconds) {
  const int toLoad = app::CLValue(CLOp::LoadItemsToLoad);
  const int loaded = app::CLValue(CLOp::LoadItemsLoaded);
  // With nothing to load the item share is 1, so it holds nothing back.
  const float r = toLoad > 0 ? std::min(1.0f, static_cast<float>(loaded) / static_cast<float>(toLoad)) : 1.0f;
  float f = ElapsedFraction(Vekra::TimerMinCityInDelayWait, false);
  // The -1 of ElapsedFraction tells "not queued" from "just begun", which is 0. EnterCity is asked
  // only when the minimum delay is not queued.
  const bool minDelayQueued = f >= 0.0f;
  if (!minDelayQueued) f = ElapsedFraction(Vekra::EnterCity, true);
  if (f < 0.0f) f = 0.0f;
  const float q = static_cast<float>(app::CLValue(CLOp::LoadRequestProgress)) / 1000.0f;

  // A frame time of zero skips the throttle and updates at once. Otherwise time adds up until it
  // passes 1/15 s: frames of 0.02 s get through on the fourth call, at 0.08.
  if (frameSeconds != 0.0f) {
    m_progressThrottle += frameSeconds;
    if (m_progressThrottle <= kProgressInterval) return;
  }
  m_progressThrottle = 0.0f;

  const int state = MainViewState;
  const float w = state >= 0 && state <= 26 ? kLoadStepWeights[state] : 0.0f;
  float value = 0.0f;
  if (w != 0.0f) {
    if (state == 25) {
      // State 25 spreads the rest of the bar, from 0.55 to 1, over the timed event. With f 0.5, r
      // 0.4 and q 0.9, v is 0.775, the items lower it to 0.73, and q leaves it there. Once q is 1
      // the items no longer hold it back.
      float v = w + (1.0f - w) * f;
      if (toLoad > 0 && q != 1.0f) v = std::min(v, w + (1.0f - w) * r);
      value = std::min(v, q);
    } else {
      value = std::min(w, q);
    }
  }
  // A value of zero starts the bar again from the bottom; otherwise the maximum below keeps it
  // from moving backwards, even when a later state has a smaller value.
  if (value == 0.0f) m_loadingProgress = 0.0f;
  m_loadingProgress = std::max(m_loadingProgress, value);
  (void)app::CL(CLOp::ShowLoadingProgress, static_cast<int>(m_loadingProgress * 1000.0f + 0.5f));
  // This sits behind the throttle, so it is tested only on calls that update the bar. It needs at
  // least one loaded item, a complete request and no minimum delay still queued.
  if (toLoad > 0 && loaded >= 1 && q == 1.0f && !minDelayQueued) (void)app::CL(CLOp::SetLoadMayFinish);
}

namespace {
// Both lookups below read this one table, so a command and its check mark agree. Values match
// exactly: an opacity of 100 belongs to no item.
constexpr std::pair<int, UINT> kAvatarVisibilityItems[] = {
    {255, kCmdAvatarShow}, {0, kCmdAvatarHide}, {25, kCmdAvatar90Percent}, {65, kCmdAvatar75Percent}, {127, kCmdAvatar50Percent}};
constexpr BYTE kStatFullPageView = 19;
}  // namespace

UINT AvatarVisibilityMenuItem(int opacity) {
  for (const auto& [value, item] : kAvatarVisibilityItems)
    if (value == opacity) return item;
  return 0;
}

int AvatarVisibilityOfMenuItem(UINT menuItem) {
  for (const auto& [value, item] : kAvatarVisibilityItems)
    if (item == menuItem) return value;
  // Zero cannot mean "not found" here, since it is the opacity of kCmdAvatarHide.
  return -1;
}

void CAppForm::OnAvatarVisibilityCommand(UINT id) {
  const int opacity = AvatarVisibilityOfMenuItem(id);
  if (opacity >= 0) (void)app::CL(CLOp::SetAvatarVisibility, opacity);
}

void CAppForm::OnUpdateAvatarVisibility(CCmdUI* item) {
  item->SetCheck(AvatarVisibilityMenuItem(app::CLValue(CLOp::AvatarOpacity)) == item->m_nID ? 1 : 0);
}

void CAppForm::OnFullPageView(UINT) {
  CStatsManager::GetInstance()->AddMenuSelect(kStatFullPageView);
  DoHLAutofocusQuad();
}

bool CAppForm::ShowLoadingPage() {
  // True without opening a page makes DrawLoadingBackground return the plain grey bitmap and skip
  // the splash.
  if (m_deviceInvalidated) return true;
  const auto open = [](int slot) { return app::CL(CLOp::OpenInterfaceSlot, slot); };
  switch (MainViewState) {
    case 0:
    case 26: return false;
    case 1: return open(6);
    case 4:
    case 8: {
      // The result is kept because the page is marked whether or not the slot opened.
      const bool opened = open(5);
      (void)app::CL(CLOp::MarkLoadingPage);
      return opened;
    }
    case 6:
    case 7: return open(5);
    default: break;
  }
  const CLoadingState& loading = GetLoadingState();
  const int cityId = loading.CityId();
  const bool plain = cityId == CLoadingState::kAirportCityId || !CVekSettings::GetInstance()->HasFlag(1);
  if (plain) {
    // The shopping splash stands first while shopping; the city's own splash is the fall-back.
    if (app::CL(CLOp::ShoppingMode) && open(1)) return true;
    if (open(0)) return true;
    return open(loading.Type() == CLoadingState::kCityId ? 3 : 4);
  }
  return open(2);
}

Gdiplus::Bitmap* CAppForm::DrawLoadingBackground() {
  // Other views get null, so callers must be ready for it.
  if (CurrentView != 2 && CurrentView != 3) return nullptr;
  m_fullRepaint = false;
  for (int index = kSkinSplashSmall; index <= kSkinProgressBar; ++index) {
    if (!GetSkinImage(index)) LoadSkinImage(index);
  }
  CVekSettings* settings = CVekSettings::GetInstance();
  const int width = static_cast<int>(settings->GetValue(VS_3DViewportWidth));
  const int height = static_cast<int>(settings->GetValue(VS_3DViewportHeight));
  // The bitmap is kept between calls and made anew when the viewport height changes; its width is
  // fixed. The member owns it, so a returned pointer holds only until the next rebuild.
  if (!m_loadingBackground || m_loadingBackground->GetWidth() != kLoadingBackgroundWidth ||
      static_cast<int>(m_loadingBackground->GetHeight()) != height) {
    m_loadingBackground = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(kLoadingBackgroundWidth),
                                                            std::max(1, height), Gdiplus::PixelFormat32bppARGB);
  }
  Gdiplus::Graphics graphics(m_loadingBackground.get());
  Gdiplus::SolidBrush grey{Gdiplus::Color(kLoadingBackgroundColour)};
  graphics.FillRectangle(&grey, 0, 0, width, height);
  // Columns 1012 to 1023 are filled whatever the viewport width is.
  graphics.FillRectangle(&grey, 1012, 0, static_cast<INT>(kLoadingBackgroundWidth) - 1012, height);
  // An interface page that opens takes the place of the splash, so only the grey ground is
  // returned.
  if (ShowLoadingPage()) return m_loadingBackground.get();
  if (CurrentView == 3 && app::CL(CLOp::OpenInterfaceSlot, 5)) return m_loadingBackground.get();
  if (const std::shared_ptr<Gdiplus::Image> splash = GetSkinImage(kSkinSplashSmall)) {
    // Centres the splash: a width of 800 and an image of 300 give x = 250. An image wider than the
    // viewport gets a negative x and overhangs both sides.
    const INT x = width / 2 - static_cast<INT>(splash->GetWidth()) / 2;
    const INT y = height / 2 - static_cast<INT>(splash->GetHeight()) / 2;
    graphics.DrawImage(splash.get(), x, y, static_cast<INT>(splash->GetWidth()), static_cast<INT>(splash->GetHeight()));
  }
  return m_loadingBackground.get();
}
