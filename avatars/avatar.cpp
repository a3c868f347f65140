/*
 * Runs one avatar's animation state: a current slot in a table of eleven animation names, a fade,
 * and the last position and look-at point. MoveTo takes a movement report, applies presence and
 * away changes, then lets PositionStep choose a walk, run or step slot and HeadingStep a turn slot
 * and the mesh rotation. UpdatePure drives it per frame: it advances the fade, gets a report from
 * the group or from its own turning, moves the mesh and repeats the last report when none has come
 * for a while. Most methods tolerate a missing base mesh, since DoReset drops it.
 */
#include "avatars/avatar.h"

#include <algorithm>
#include <cmath>

#include "avatars/avatar_hooks.h"
#include "city/world.h"
#include "engine/camera.h"
#include "engine/material.h"
#include "engine/raw3d_model.h"
#include "engine/skinned_mesh.h"
#include "engine/vector_d3dx.h"

namespace {

// Dead band shared by the squared-distance differences in PositionStep and the turn amount in
// HeadingStep; values within it count as no change.
constexpr float kStill = 0.0005f;
constexpr std::uint32_t kStillLimit = 8;
constexpr float kAwayFade = 0.5f;
constexpr float kTurnSpeed = 0.3f;  // radians a second
constexpr float kDegreesPerRadian = 57.29578f;

// The index is the slot number used throughout, and SetMode takes 0 to 9 as the same numbers. Slot
// 10 holds the stand name until SetAnimation puts another animation there.
const wchar_t* const kSlotNames[C3DAvatar::kSlotCount] = {
    L"stand_001",           L"walk_forwards_001",    L"walk_backwards_001",     L"run_001",
    L"stand_step_left_001", L"stand_step_right_001", L"stand_turn_left_001",    L"stand_turn_right_001",
    L"stand_web_view_001",  L"stand_out_of_focus_001", L"stand_001",
};


// d² on the ground plane.
float Ground2(const CVector3& a, const CVector3& b) { return GetDistanceSquared2D(a.x, a.z, b.x, b.z); }

// A zero vector has no direction, so it stays zero instead of being divided by its length.
void NormalizeUnlessZero(CVector3& v) {
  if (!v.IsZero()) Normalize(v);
}

}  // namespace

C3DAvatar::C3DAvatar() {
  ResetAnimationNames();
  DoReset();
}

C3DAvatar::~C3DAvatar() { DoReset(); }

// ---- state ----

void C3DAvatar::RemoveFromScene() {
  // The avatar may be destroyed after the world; then only its own ids and references are dropped.
  if (C3DWorld::HasInstance()) {
    C3DWorld* world = C3DWorld::GetInstance();
    CRenderQueue& queue = world->GetRenderQueue();
    if (m_listItemId != 0) (void)queue.RemoveItem(m_listItemId, m_layerKey);
    if (m_pureItemId != 0) (void)queue.RemovePureItem(m_pureItemId);
    C3DMaterialManagerMap& managers = world->GetMaterialManagers();
    for (boost::shared_ptr<C3DMaterial>* material : {&m_skinMaterial, &m_compositeMaterial}) {
      if (*material && (*material)->GetResourceId() != 0)
        (void)managers.RemoveMaterial(kAvatarMaterialManagerId, (*material)->GetResourceId(), 0);
    }
  }
  m_listItemId = 0;
  m_pureItemId = 0;
  m_skinMaterial.reset();
  m_compositeMaterial.reset();
}

// The animation names, attitude, position and look-at point survive a reset. m_firstPlacement
// keeps the next PositionStep from reading the jump from the old position as a walk.
void C3DAvatar::DoReset() {
  RemoveFromScene();
  m_baseMesh.reset();
  m_baseModel.reset();
  // Others may still share this record through GetChoiceData, so it is emptied before a new one
  // replaces it.
  if (m_choice) m_choice->Clear();
  m_choice.reset(new CAvatarChoiceData);
  m_appearanceText.Empty();
  m_runCount = m_walkCount = m_stillCount = 0;
  m_runDelay = 6;
  m_walkDelay = 30;
  m_scale = 0.0095f;
  m_runSpeed = 1.45f;
  m_animation = 0;
  m_mode = kModeAutomatic;
  m_fadingIn = m_fadingOut = false;
  m_firstPlacement = true;
  m_present = m_awayChangeHeld = m_notAway = false;
  m_ownTurning = true;
  m_forceRun = false;
  m_fadeDuration = m_fadeElapsed = 0.0f;
  m_nearRadius = 0.2f;
  m_repeatInterval = 0.5f;
  m_sinceReport = 0.0f;
  m_ghostAlpha = 55;
  m_userId = 0;
}

void C3DAvatar::ResetAnimationNames() {
  for (int i = 0; i < kSlotCount; ++i) {
    m_animationNames[static_cast<std::size_t>(i)] = kSlotNames[i];
    // Only the emote slot chains: when its animation ends, OnAnimationEnd moves on to the target,
    // which for slot 10 is 0, standing.
    m_chainFlags[static_cast<std::size_t>(i)] = i == kEmoteSlot;
    m_chainTargets[static_cast<std::size_t>(i)] = i <= 3 ? i : 0;
  }
}

bool C3DAvatar::HasRequestedText(const CString& text) const { return text.CompareNoCase(m_requestedText) == 0; }

void C3DAvatar::ReleaseItemResources() {
  if (m_choice) m_choice->ReleaseItemResources();
}

// Everything except standing and the two turns counts as moving, including the away poses and the
// emote slot.
bool C3DAvatar::IsMovingAnimation() const { return m_animation != 0 && m_animation != 6 && m_animation != 7; }

int C3DAvatar::GetDrawAlpha() const {
  if (!m_baseMesh) return 0;
  // The top byte of the vertex colour holds transparency, so it is inverted: 200 there gives a
  // draw alpha of 55.
  return 255 - static_cast<int>(m_baseMesh->GetVertexColor() >> 24);
}

// ---- animations ----

void C3DAvatar::PlaySlot(int slot) {
  m_animation = slot;
  if (m_baseMesh) (void)m_baseMesh->PlayAnimation(m_animationNames[static_cast<std::size_t>(slot)], kCrossFade, nullptr);
}

// m_animation keeps the requested slot even when the mesh falls back to the stand animation, so
// later steps still see the away pose.
void C3DAvatar::PlayNameOrStand(int slot) {
  m_animation = slot;
  if (!m_baseMesh) return;
  const CString& name = m_animationNames[static_cast<std::size_t>(slot)];
  (void)m_baseMesh->PlayAnimation(m_baseMesh->HasAnimation(name) ? name : m_animationNames[0], kCrossFade, nullptr);
}

void C3DAvatar::FadeInAndStand() {
  m_fadingIn = true;
  m_fadingOut = false;
  m_fadeDuration = kAwayFade;
  m_fadeElapsed = 0.0f;
  PlaySlot(0);
}

void C3DAvatar::AwayPose(int slot) {
  m_fadingIn = false;
  m_fadingOut = true;
  m_fadeDuration = kAwayFade;
  m_fadeElapsed = 0.0f;
  // The floor stops the fade-out at the ghost alpha, leaving the away figure faintly visible.
  if (m_baseMesh) m_baseMesh->SetMinAlpha(static_cast<std::uint32_t>(m_ghostAlpha));
  PlayNameOrStand(slot);
}

// Any mode but kModeAutomatic stops PositionStep and HeadingStep from choosing slots, though
// position and rotation still follow the reports. Modes outside 0 to 9 are only stored.
void C3DAvatar::SetMode(int mode) {
  m_mode = mode;
  if (mode >= 0 && mode <= 7) {
    PlaySlot(mode);
  } else if (mode == 8) {
    AwayPose(8);
  } else if (mode == 9) {
    PlayNameOrStand(9);
  }
}

bool C3DAvatar::SetAnimation(const CString& name, bool playNow, float blend, int slot) {
  if (!m_baseMesh || slot < 0 || slot >= kSlotCount) return false;
  CString candidate = name;
  // The attitude's variant is tried first: "wave" with attitude "sad" looks for "wave_sad", then
  // for "wave". If the mesh has neither, the slot keeps its old name.
  if (!m_attitude.IsEmpty()) candidate.Format(L"%s_%s", name.GetString(), m_attitude.GetString());
  CString taken;
  if (m_baseMesh->HasAnimation(candidate)) {
    taken = candidate;
  } else if (m_baseMesh->HasAnimation(name)) {
    taken = name;
  } else {
    return false;
  }
  m_animationNames[static_cast<std::size_t>(slot)] = taken;
  if (playNow) {
    m_animation = slot;
    (void)m_baseMesh->PlayAnimation(taken, blend, this);
  }
  return true;
}

bool C3DAvatar::OnTrackLoop(std::uint16_t track, const CString& /*animationName*/) { return OnAnimationEnd(track); }

// The follow-up animation goes on the same track that just ended. Slots without a chain flag are
// left alone.
bool C3DAvatar::OnAnimationEnd(std::uint16_t track) {
  const auto slot = static_cast<std::size_t>(m_animation);
  if (slot < m_chainFlags.size() && m_chainFlags[slot]) {
    m_animation = m_chainTargets[slot];
    if (m_baseMesh)
      (void)m_baseMesh->SetAnimationTrack(m_animationNames[static_cast<std::size_t>(m_animation)], track);
  }
  return false;
}

int C3DAvatar::SetAttitude(const CString& name) {
  // Starting from the plain names keeps suffixes from piling up when one attitude follows another.
  // It also discards an emote name set in slot 10.
  ResetAnimationNames();
  m_attitude = name;
  if (name.IsEmpty()) return 0;
  if (name.CompareNoCase(L"default") == 0) {
    if (m_baseMesh) PlaySlot(m_animation);
    return kSlotCount;
  }
  int count = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    if (m_chainFlags[slot]) continue;
    CString candidate;
    candidate.Format(L"%s_%s", m_animationNames[slot].GetString(), name.GetString());
    if (!m_baseMesh || !m_baseMesh->HasAnimation(candidate)) continue;
    m_animationNames[slot] = candidate;
    ++count;
    // The playing slot is restarted under its new name, as the mesh would otherwise go on with the
    // old animation.
    if (i == m_animation) PlaySlot(i);
  }
  return count;
}

// ---- movement ----

void C3DAvatar::MoveTo(const CVector3& position, const CVector3& lookAt, bool present, bool awayChangeHeld,
                       bool notAway) {
  m_awayChangeHeld = awayChangeHeld;
  m_sinceReport = 0.0f;
  if (present != m_present) {
    if (present) {
      FadeInAndStand();
    } else {
      AwayPose(9);
    }
    m_present = present;
  }
  // Checked after presence, so when both change in one report the away change decides the final
  // pose and fade.
  if (notAway != m_notAway) {
    if (!awayChangeHeld) {
      if (notAway) {
        FadeInAndStand();
      } else {
        AwayPose(8);
      }
    }
    // Stored even while the change is held, so releasing the hold later does not play the skipped
    // pose.
    m_notAway = notAway;
  }
  m_timer.Tick();
  const LONGLONG ms = m_timer.GetInterval(0);
  // The order matters: PositionStep measures against the previous look-at point and stores the new
  // position, from which HeadingStep then takes both headings.
  PositionStep(position, ms);
  HeadingStep(lookAt);
  m_firstPlacement = false;
}

void C3DAvatar::PositionStep(const CVector3& p1, LONGLONG ms) {
  if (!m_baseMesh) return;
  m_baseMesh->SetPosition(ToD3DX(p1));
  m_baseMesh->UpdateMatrices();
  const CVector3 p0 = m_position;
  const auto current = static_cast<std::size_t>(m_animation);
  if (!(m_firstPlacement || !m_present || m_mode != kModeAutomatic)) {
    if (p1 == p0) {
      if (m_chainFlags[current]) {
        // an action emote plays on
      } else if (m_forceRun) {
        ++m_stillCount;
        // Forced running bridges short gaps between reports: the ninth still report since the flag
        // changed or the avatar was reset makes it stand.
        if (m_stillCount > kStillLimit) {
          PlaySlot(0);
        } else if (m_animation != 3) {
          PlaySlot(3);
        }
      } else if (IsMovingAnimation()) {
        PlaySlot(0);
      }
    } else if (m_forceRun) {
      if (m_animation != 3) PlaySlot(3);
    } else {
      const CVector3& look = m_lookAt;
      // A difference of squared distances, positive when nearing the old look-at point. With that
      // point 1 ahead, a step of 0.1 gives 1 - 0.81 = 0.19.
      const float approach = Ground2(p0, look) - Ground2(p1, look);
      CVector3 d = look - p0;
      d.y = 0.0f;
      NormalizeUnlessZero(d);
      // The ground direction turned a quarter to the right: (0, 0, 1) becomes (1, 0, 0).
      CVector3 r(d.z, 0.0f, -d.x);
      NormalizeUnlessZero(r);
      // Positive when the step leads towards the point one unit to the right. A pure side step of
      // 0.02 gives right = 1 - 0.98² = 0.0396 and approach = -0.0004, inside the dead band, so
      // slot 5 plays.
      const float right = 1.0f - Ground2(p1, p0 + r);
      const float left = 1.0f - Ground2(p1, p0 - r);
      if (right > kStill && right > approach && approach > -kStill) {
        if (m_animation != 5) PlaySlot(5);
      } else if (left > kStill && left > approach && approach > -kStill) {
        if (m_animation != 4) PlaySlot(4);
      } else if (approach > kStill) {
        // Built on the squared measure, so it also grows with the distance to the look-at point:
        // 0.19 in 100 ms gives 1.9, above the default run speed of 1.45. A zero interval counts as
        // 1.0, which avoids the division.
        const float speed = ms == 0 ? 1.0f : approach / (static_cast<float>(ms) * 0.001f);
        if (speed > m_runSpeed) {
          if (m_animation != 3) {
            ++m_runCount;
            // The delays stop flicker between walk and run. By default a run starts when the count
            // of fast reports reaches 7, and falls back to a walk when the slow count reaches 31;
            // a fast report clears the slow count.
            if (m_runCount > static_cast<std::uint32_t>(m_runDelay)) {
              PlaySlot(3);
              m_runCount = 0;
            }
          }
          m_walkCount = 0;
        } else if (m_animation == 3) {
          ++m_walkCount;
          if (m_walkCount > static_cast<std::uint32_t>(m_walkDelay)) {
            PlaySlot(1);
            m_walkCount = 0;
          }
          m_runCount = 0;
        } else if (m_animation != 1) {
          PlaySlot(1);
          m_runCount = 0;
        }
      } else if (m_animation != 4 && m_animation != 5 && approach < -kStill && m_animation != 2) {
        PlaySlot(2);
      }
    }
  }
  m_position = p1;
}

void C3DAvatar::HeadingStep(const CVector3& l1) {
  if (!m_baseMesh) return;
  const CVector3& p = m_position;
  const bool turning = m_animation == 0 || m_animation == 6 || m_animation == 7;
  // Turn animations replace only standing or another turn, never a walk or an emote. A zero
  // look-at point means there is no earlier heading to compare with.
  if (m_mode == kModeAutomatic && !m_chainFlags[static_cast<std::size_t>(m_animation)] && m_notAway && turning &&
      !m_lookAt.IsZero()) {
    float amount = 0.0f;
    int direction = 2;
    GetShortestTurn(GetHeading(p, m_lookAt), GetHeading(p, l1), amount, direction);
    if (amount < -kStill || amount > kStill) {
      if (direction == 1) {
        if (m_animation != 6) PlaySlot(6);
      } else if (direction == 0) {
        if (m_animation != 7) PlaySlot(7);
      } else if (m_animation != 0) {
        PlaySlot(0);
      }
    } else if (m_animation != 0) {
      PlaySlot(0);
    }
  }
  m_lookAt = l1;
  const float h = GetHeading(p, l1);
  const float halfPi = GetViewGlobals().halfPi;
  // Converts the heading to the mesh's yaw in degrees: with halfPi at π/2, heading 0 gives 90 and
  // heading π/2 gives 0.
  m_baseMesh->SetRotationDegrees(D3DXVECTOR3(0.0f, (D3DX_PI - halfPi - h) * kDegreesPerRadian, 0.0f));
  m_baseMesh->UpdateMatrices();
}

void C3DAvatar::SetForceRun(bool force) {
  if (force == m_forceRun) return;
  m_stillCount = 0;
  m_forceRun = force;
}

void C3DAvatar::SetRepeatInterval(float seconds) {
  if (seconds > 0.01f) m_repeatInterval = seconds;
}

// ---- per frame ----

HRESULT C3DAvatar::PureFrameMove(float* elapsed, float* wake) {
  return UpdatePure(elapsed != nullptr ? *elapsed : 0.0f, wake);
}

// User id 0 turns by itself, another member's report is fetched from the group every frame, and
// the user's own avatar relies on MoveTo calls from outside. A static avatar only fades and
// animates, and leaves the wake interval alone.
HRESULT C3DAvatar::UpdatePure(float dt, float* wake) {
  if (m_static) {
    if (m_baseMesh) {
      FadeStep(dt);
      (void)m_baseMesh->FrameMove(nullptr, dt);
    }
    return S_OK;
  }
  if (!m_baseMesh) return S_OK;
  FadeStep(dt);
  avatars::GroupHost* group = avatars::GetGroupHost();
  const bool own = group != nullptr && m_userId == group->OwnUserId();
  if (m_userId == 0) {
    if (m_ownTurning) TurningStep(dt);
  } else if (!own && group != nullptr) {
    AvatarMemberReport member;
    if (group->GetMember(m_userId, member))
      MoveTo(member.position, member.lookAt, member.in3DView, member.inWebView, !member.away);
  }
  // The avatar may have been reset by what it reported to.
  if (!m_baseMesh) return S_OK;
  // This reference keeps the mesh alive through FrameMove, even if the avatar drops its own
  // meanwhile.
  const boost::shared_ptr<C3DMesh> mesh = m_baseMesh;
  (void)mesh->FrameMove(nullptr, dt);
  if (wake != nullptr) {
    bool report = true;
    float value = mesh->GetTimeToNextStep();
    if (m_mode == kModeAutomatic && m_userId != 0) {
      // Other members' avatars in automatic mode do not shorten the wake interval; the user's own,
      // when standing, asks for just three animation steps.
      if (!own) {
        report = false;
      } else if (m_animation == 0) {
        value = 3.0f / C3DMesh::kStepsPerSecond;
      }
    }
    if (report) *wake = std::min(*wake, value);
  }
  if (own) return S_OK;
  m_sinceReport += dt;
  // Repeating the last report gives PositionStep an unchanged position, which is how a walk ends
  // in standing once reports stop.
  if (m_sinceReport > m_repeatInterval) MoveTo(m_position, m_lookAt, m_present, m_awayChangeHeld, m_notAway);
  return S_OK;
}

void C3DAvatar::FadeStep(float dt) {
  if (!m_fadingIn && !m_fadingOut) return;
  m_fadeElapsed += dt;
  // A duration of zero completes the fade at once. Otherwise 0.25 s of a 0.5 s fade gives 0.5, and
  // the clamp makes the last step land exactly on the end value.
  float f = m_fadeDuration > 0.0f ? m_fadeElapsed / m_fadeDuration : 1.0f;
  if (f > 1.0f) f = 1.0f;
  if (m_baseMesh) m_baseMesh->SetOpacity(m_fadingIn ? f : 1.0f - f);
  if (f >= 1.0f) {
    m_fadingIn = m_fadingOut = false;
    m_fadeDuration = m_fadeElapsed = 0.0f;
  }
}

void C3DAvatar::TurningStep(float dt) {
  if (!m_baseMesh || dt == 0.0f) return;
  // Mode 0 and mode 1 turn in opposite directions, a full circle taking about 21 seconds; any
  // other mode holds the heading.
  const float angle = m_rotationMode == 0 ? kTurnSpeed * dt : m_rotationMode == 1 ? -kTurnSpeed * dt : 0.0f;
  CVector3 d = m_lookAt - m_position;
  NormalizeUnlessZero(d);
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const CMatrix3x3 turn(c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c);
  CVector3 turned = turn.Transform(d);
  NormalizeUnlessZero(turned);
  // The direction has unit length here, so it is scaled back to keep the look-at point at its old
  // distance.
  const CVector3 lookAt = m_position + turned * GetDistance(m_position, m_lookAt);
  MoveTo(m_position, lookAt, m_present, false, m_notAway);
}

// ---- fades and drawing ----

bool C3DAvatar::DoFadeIn(float seconds) {
  // Written as a negation so that NaN is refused along with zero and negative times.
  if (!(seconds > 0.0f)) return false;
  m_fadingOut = false;
  m_fadeElapsed = 0.0f;
  m_fadingIn = true;
  m_fadeDuration = seconds;
  return true;
}

bool C3DAvatar::DoFadeOut(float seconds, bool fully) {
  if (!(seconds > 0.0f)) return false;
  m_fadeDuration = seconds;
  m_fadingIn = false;
  m_fadingOut = true;
  m_fadeElapsed = 0.0f;
  if (m_baseMesh) m_baseMesh->SetMinAlpha(fully ? 0u : static_cast<std::uint32_t>(m_ghostAlpha));
  return true;
}

// Sets the opacity at once without ending a running fade, whose next FadeStep would overwrite it.
void C3DAvatar::SetAnimationActive(bool shown, bool fully) {
  if (!m_baseMesh) return;
  if (shown) {
    m_baseMesh->SetOpacity(1.0f);
    return;
  }
  m_baseMesh->SetOpacity(0.0f);
  m_baseMesh->SetMinAlpha(fully ? 0u : static_cast<std::uint32_t>(m_ghostAlpha));
}

void C3DAvatar::SetAlpha(int alpha) {
  // Clamped before the cast, as a negative alpha would become a huge unsigned value.
  if (m_baseMesh) m_baseMesh->SetMaxAlpha(static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)));
}

void C3DAvatar::SetHidden(bool hidden) {
  if (!m_baseMesh) return;
  if (hidden) {
    m_baseMesh->SetFlags(C3DMesh::kFlagHidden);
  } else {
    m_baseMesh->ClearFlags(C3DMesh::kFlagHidden);
  }
}

void C3DAvatar::SetDepthFlag(bool depth) {
  if (!m_baseMesh) return;
  if (depth) {
    m_baseMesh->SetFlags(C3DMesh::kFlagDepth);
  } else {
    m_baseMesh->ClearFlags(C3DMesh::kFlagDepth);
  }
}

// The scale is remembered even without a mesh; false means that nothing was scaled yet.
bool C3DAvatar::SetScale(float scale) {
  m_scale = scale;
  if (!m_baseMesh) return false;
  m_baseMesh->SetUniformScale(scale);
  m_baseMesh->UpdateMatrices();
  return true;
}

void C3DAvatar::StopMeshAnimation() {
  if (m_baseMesh) m_baseMesh->DisableAnimation(false);
}

void C3DAvatar::ResetMeshPose() {
  if (m_baseMesh) m_baseMesh->CopySourceVertices();
}
