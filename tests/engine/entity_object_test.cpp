/*
 * Checks how engine objects and interface panels turn their fields into device states, matrices,
 * hit results and vertex data. The device tests write a value to the device behind the object's
 * back, apply the object, and read back whether the value survived. The object tests need no
 * device and compare plain numbers after a placement has been caught up by UpdateMatrices. Panel
 * tests step animations by hand and then read fields or the locked vertex buffer. The render state
 * cache, the view globals, the current frustum and the geometry stamp are shared beyond a single
 * object, so tests set or reset what they rely on.
 */
#include "engine/entity_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "engine/bounding.h"
#include "engine/camera.h"
#include "engine/material.h"
#include "engine/panel.h"
#include "tests/platform/d3d8/d3d8_fixture.h"

namespace {

namespace F = C3DObjectRenderFlags;

class ObjectDeviceTest : public d3d8test::DeviceTest {
protected:
  void SetUp() override {
    d3d8test::DeviceTest::SetUp();
    // The cache outlives a test's device. Without this reset a new device could be taken to hold
    // states that were sent to the previous one, and the first apply would be skipped.
    GetRenderStateCache() = C3DRenderStateCache();
    recorder->TakeLog();
  }
  void TearDown() override {
    // The device is null when set-up failed. Otherwise it still holds references to the last bound
    // vertex buffer and texture, which are let go here before the base fixture takes the device
    // down.
    if (device != nullptr) {
      device->SetStreamSource(0, nullptr, 0);
      device->SetTexture(0, nullptr);
    }
    d3d8test::DeviceTest::TearDown();
  }
};

DWORD RenderState(IDirect3DDevice8* device, D3DRENDERSTATETYPE state) {
  // The start value differs from the states expected in these tests, so a failed read also shows
  // up in the caller's comparison.
  DWORD value = 0xDEAD;
  EXPECT_EQ(device->GetRenderState(state, &value), D3D_OK);
  return value;
}

DWORD StageState(IDirect3DDevice8* device, D3DTEXTURESTAGESTATETYPE type) {
  DWORD value = 0xDEAD;
  EXPECT_EQ(device->GetTextureStageState(0, type, &value), D3D_OK);
  return value;
}

// The device forwards only changes, so whether an object sent a state shows by marking the state
// on the device first and seeing whether the mark survives.
TEST_F(ObjectDeviceTest, StateCacheSkipsRepeatedFlagWords) {
  C3DObject first, second, plain;
  // Two separate objects with equal values show that the cache compares against what was last sent
  // by whichever object, not per object.
  first.m_renderFlags = second.m_renderFlags = F::kDepth | F::kFog;
  first.m_fogStart = second.m_fogStart = 5.0f;
  ASSERT_EQ(first.ApplyRenderStates(device), S_OK);
  EXPECT_EQ(RenderState(device, D3DRS_FOGENABLE), 1u);
  EXPECT_EQ(RenderState(device, D3DRS_ZWRITEENABLE), 1u);

  // This goes straight to the device, so the cache still believes fog is on. If the next apply
  // sent anything, fog would read 1 again.
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  ASSERT_EQ(second.ApplyRenderStates(device), S_OK);
  EXPECT_EQ(RenderState(device, D3DRS_FOGENABLE), 0u) << "same flags and fog start: nothing is sent";

  // The flag word stays the same, so the fog start alone, 5 against 6, must be enough to send the
  // states again.
  second.m_fogStart = 6.0f;
  ASSERT_EQ(second.ApplyRenderStates(device), S_OK);
  EXPECT_EQ(RenderState(device, D3DRS_FOGENABLE), 1u) << "another fog start";

  // The first round differs from the flags applied before it, so it would be sent anyway. Only the
  // second round, 0 after 0, shows that a zero flag word is not skipped.
  for (int i = 0; i < 2; ++i) {
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    ASSERT_EQ(plain.ApplyRenderStates(device), S_OK);
    EXPECT_EQ(RenderState(device, D3DRS_ZENABLE), 0u) << "a flag word of 0 is always applied";
  }

  // Applying first makes the cache match this object again. The fog mark further down would
  // therefore survive if the reset without a device had not cleared the cache.
  first.ApplyRenderStates(device);
  recorder->TakeLog();
  first.ResetStateCache(nullptr);
  EXPECT_TRUE(recorder->TakeLog().empty()) << "without a device only the cache changes";
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  ASSERT_EQ(first.ApplyRenderStates(device), S_OK);
  EXPECT_EQ(RenderState(device, D3DRS_FOGENABLE), 1u) << "after a reset everything is sent again";

  // With a device the reset also sends default states at once: lighting goes off and ambient
  // becomes opaque white, with no apply in between.
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  first.ResetStateCache(device);
  EXPECT_EQ(RenderState(device, D3DRS_LIGHTING), 0u);
  EXPECT_EQ(RenderState(device, D3DRS_AMBIENT), 0xFFFFFFFFu);
}

TEST_F(ObjectDeviceTest, FlagWordsBecomeDeviceStates) {
  constexpr DWORD kMark = 0xAA;  // a value no flag word writes
  // A row lists only the states it wants checked. Expecting kMark means the flags must leave that
  // state alone: 0x100 beside kAlphaBlend changes the source blend but does not write the blend
  // enable, and kLighting leaves ambient unwritten. With 0x800, blending and alpha test end up off
  // although kAlphaBlend is set.
  const struct {
    std::uint32_t flags;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
    std::vector<std::pair<D3DTEXTURESTAGESTATETYPE, DWORD>> stage;
  } cases[] = {
      {F::kAlphaBlend,
       {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 1}, {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
        {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_ZENABLE, 0}, {D3DRS_LIGHTING, 0}, {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_FOGENABLE, 0}},
       {{D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}}},
      {F::kAlphaBlend | 0x100,
       {{D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_ALPHABLENDENABLE, kMark}},
       {}},
      {F::kAlphaBlend | 0x800,
       {{D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_SRCBLEND, D3DBLEND_ONE}},
       {}},
      {F::kWireframe | F::kLighting | F::kCullClockwise | F::kClampU | F::kDepth,
       {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}, {D3DRS_LIGHTING, 1}, {D3DRS_CULLMODE, D3DCULL_CW},
        {D3DRS_AMBIENT, kMark}, {D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ALPHABLENDENABLE, 0}},
       {{D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP}, {D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}}},
      {F::kCullCounterClockwise | F::kDepthBias | F::kClampV,
       {{D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZBIAS, 4}, {D3DRS_AMBIENT, 0xFFFFFFFF}},
       {{D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP}}},
  };
  for (const auto& c : cases) {
    // The cache is emptied per row so that the apply really sends. Device states carry over from
    // row to row except the two marked below, so a new row that expects another state to be
    // untouched needs its own mark here.
    GetRenderStateCache() = C3DRenderStateCache();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, kMark);
    device->SetRenderState(D3DRS_AMBIENT, kMark);
    C3DObject object;
    object.m_renderFlags = c.flags;
    // Set for all rows, but only the row with kDepthBias expects it to arrive, as a D3DRS_ZBIAS of
    // 4.
    object.m_depthBias = 4;
    ASSERT_EQ(object.ApplyRenderStates(device), S_OK);
    for (const auto& [state, value] : c.states)
      EXPECT_EQ(RenderState(device, state), value) << std::hex << c.flags << " state " << std::dec << state;
    for (const auto& [type, value] : c.stage)
      EXPECT_EQ(StageState(device, type), value) << std::hex << c.flags << " stage state " << std::dec << type;
  }
}

TEST(ObjectTest, SortDistanceAndBias) {
  // Sort distances are measured from this shared eye position, so it is pinned to the origin
  // instead of relying on what an earlier test left.
  GetViewGlobals().eye = D3DXVECTOR3(0, 0, 0);
  C3DObject object;
  // The bias is clamped to the range -1000 to 1000; values inside it, such as 12.5, are kept as
  // given.
  object.SetSortBias(5000);
  EXPECT_EQ(object.m_sortBias, 1000.0f);
  object.SetSortBias(-5000);
  EXPECT_EQ(object.m_sortBias, -1000.0f);
  object.SetSortBias(12.5f);
  EXPECT_EQ(object.m_sortBias, 12.5f);
  EXPECT_EQ(object.GetSortDistance(), 0.0f) << "no reference point, mesh or fixed distance";

  // The distance is squared: 3 * 3 + 4 * 4 = 25, and the bias of 12.5 is added on top. The third
  // argument, 7, does not enter the result.
  object.SetReferencePoint(nullptr, D3DXVECTOR3(3, 4, 0), 7);
  EXPECT_EQ(object.GetSortDistance(), 25.0f + 12.5f);
  // A fixed distance replaces the whole sum. The bias is still 12.5 here, yet the result is
  // exactly 3.
  object.m_fixedDistance = true;
  object.m_fixedSortDistance = 3.0f;
  EXPECT_EQ(object.GetSortDistance(), 3.0f);
}

TEST(ObjectTest, RotationDegreesAndMatrices) {
  C3DEntity entity;
  // The entity takes degrees while SetRotationXYZ takes radians, so 90 must give the same nine
  // elements as pi / 2.
  entity.SetRotationDegrees(D3DXVECTOR3(0, 90, 0));
  CMatrix3x3 expected;
  expected.SetRotationXYZ(0, D3DX_PI / 2, 0);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(entity.m_rotation.m[i], expected.m[i], 1e-6f) << i;

  entity.SetScale(D3DXVECTOR3(2, 2, 2));
  entity.SetPosition(D3DXVECTOR3(5, 6, 7));
  // The setters alone do not finish the world matrices; this call builds them and leaves the flag
  // word at 0.
  entity.UpdateMatrices();
  EXPECT_EQ(entity.m_flags, 0u);
  // A local (1, 0, 0): scaled to 2, turned a quarter about y, moved by the position.
  D3DXVECTOR3 local(1, 0, 0), world;
  D3DXVec3TransformCoord(&world, &local, &entity.m_world);
  D3DXVECTOR3 rotated;
  // m_rotationWorld carries the turn and the position but not the scale, so the point lands at 5 +
  // turned.x where m_world gives 5 + 2 * turned.x.
  D3DXVec3TransformCoord(&rotated, &local, &entity.m_rotationWorld);
  const CVector3 turned = expected.Transform(CVector3(1, 0, 0));
  EXPECT_NEAR(world.x, 5 + 2 * turned.x, 1e-5f);
  EXPECT_NEAR(world.z, 7 + 2 * turned.z, 1e-5f);
  EXPECT_NEAR(rotated.x, 5 + turned.x, 1e-5f);
  EXPECT_EQ(entity.m_world.m[3][3], 1.0f);
}

TEST(ObjectTest, NoVolumeIsAlwaysInTheFrustumAndAVolumeOutsideHides) {
  C3DFrustum frustum;
  // A unit box frustum around the origin.
  for (int i = 0; i < 8; ++i)
    frustum.corners[i] = D3DXVECTOR3((i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f);
  ASSERT_TRUE(frustum.BuildFromCorners());
  // From here on the test uses only EXPECT checks, which do not return early, so the call at the
  // end that clears the shared frustum is reached before this local goes out of scope.
  SetCurrentFrustum(&frustum);
  C3DObject object;
  // The object starts hidden so that the cleared flag below must come from the update: without a
  // bounding volume it counts as visible.
  object.m_renderFlags = F::kHidden;
  object.UpdateHiddenFromFrustum();
  EXPECT_EQ(object.m_renderFlags, 0u);

  C3DBoundingSphere sphere;
  sphere.Set(0.5f, D3DXVECTOR3(0, 0, 0));
  object.m_bounding = &sphere;
  // The sphere moves with the object and spans x from 9.5 to 10.5, well outside the box that ends
  // at 1.
  object.SetPosition(D3DXVECTOR3(10, 0, 0));
  object.UpdateHiddenFromFrustum();
  EXPECT_EQ(object.m_renderFlags, F::kHidden);
  // The point is 3 away from the sphere's centre and the radius of 0.5 is added, not subtracted,
  // which gives 3.5.
  EXPECT_NEAR(object.GetDistanceTo(D3DXVECTOR3(10, 0, 3)), 3.5f, 1e-5f);
  object.SetPosition(D3DXVECTOR3(0, 0, 0));
  object.UpdateHiddenFromFrustum();
  EXPECT_EQ(object.m_renderFlags, 0u);
  SetCurrentFrustum(nullptr);
}

// A square of side 2 in the plane z = 0 as a strip: (−1,−1), (−1,1), (1,−1), (1,1).
std::vector<D3DXVECTOR3> Square() { return {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}}; }

TEST(ObjectTest, SegmentHitsGoThroughTheTransform) {
  C3DObject object;
  object.SetVertexCopy(Square());
  object.m_renderPath = 0;
  // Scaled by 2 and moved, the square covers -2 to 2 in x and y at z = 10. A segment at x = 1 hits
  // it and one at x = 3 passes by.
  object.SetUniformScale(2.0f);
  object.SetPosition(D3DXVECTOR3(0, 0, 10));
  object.UpdateMatrices();

  D3DXVECTOR3 hit;
  // In and out value: a hit counts only if it is nearer than this, and an accepted hit replaces
  // it. It starts huge so that the first hit can win.
  float best = 1e9f;
  ASSERT_TRUE(object.IntersectSegment(D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(1, 1, 20), &hit, &best));
  EXPECT_NEAR(hit.x, 1, 1e-4f);
  EXPECT_NEAR(hit.z, 10, 1e-4f);
  // Outside the scaled square (side 4) nothing is hit.
  EXPECT_FALSE(object.IntersectSegment(D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(3, 0, 20), &hit, &best));
  float tight = 0.1f;
  EXPECT_FALSE(object.IntersectSegment(D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(1, 1, 20), &hit, &tight))
      << "a hit beyond the best so far does not count";

  D3DXVECTOR3 front;
  // Off the diagonal, so only one triangle of the strip is crossed.
  const bool fromBefore = object.IntersectSegmentFrontFaces(D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(1, 1, 20), &front);
  const bool fromBehind = object.IntersectSegmentFrontFaces(D3DXVECTOR3(1, 1, 20), D3DXVECTOR3(1, 1, 0), &front);
  // The check does not fix which side is the front, only that swapping the segment's ends changes
  // the answer.
  EXPECT_NE(fromBefore, fromBehind) << "only one side of the square faces the segment";

  D3DXVECTOR3 vertex;
  float nearest = 100.0f;
  // The search works on transformed vertices: the corner (1, 1, 0) stands at (2, 2, 10), about
  // 0.22 from the point asked for and within the limit of 100.
  ASSERT_TRUE(object.FindNearestVertex(D3DXVECTOR3(2.2f, 1.9f, 10), &vertex, &nearest));
  EXPECT_NEAR(vertex.x, 2, 1e-5f);
  EXPECT_NEAR(vertex.y, 2, 1e-5f);

  object.m_renderPath = 5;  // no vertex copy on this path
  // The limit is opened again so that the miss can only come from the render path and not from an
  // earlier, nearer hit.
  best = 1e9f;
  EXPECT_FALSE(object.IntersectSegment(D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(1, 1, 20), &hit, &best));
}

// An object only moved (no turn, no scale) is hit where it stands; the geometry stamp moves with
// a placement or a new vertex copy, not with matrices that had nothing to catch up.
TEST(ObjectTest, AMovedObjectIsHitWhereItStandsAndItsChangesMoveTheGeometryStamp) {
  C3DObject object;
  std::uint64_t stamp = C3DEntity::GeometryStamp();
  // Tells whether the stamp changed since the last call and remembers the new value. Asking uses
  // the answer up, so each check covers just the calls made since the check before it.
  const auto moved = [&stamp] {
    const std::uint64_t now = C3DEntity::GeometryStamp();
    return std::exchange(stamp, now) != now;
  };
  object.SetVertexCopy(Square());
  EXPECT_TRUE(moved());
  object.m_renderPath = 0;
  object.SetPosition(D3DXVECTOR3(5, 0, 10));
  EXPECT_TRUE(moved());
  object.UpdateMatrices();
  EXPECT_TRUE(moved());
  // The first update had the new position to catch up and moved the stamp; this one has nothing
  // pending and must leave it alone.
  object.UpdateMatrices();
  EXPECT_FALSE(moved());
  D3DXVECTOR3 hit;
  float best = 1e9f;
  ASSERT_TRUE(object.IntersectSegment(D3DXVECTOR3(5.5f, 0.5f, 0), D3DXVECTOR3(5.5f, 0.5f, 20), &hit, &best));
  EXPECT_FLOAT_EQ(hit.x, 5.5f);
  EXPECT_FLOAT_EQ(hit.y, 0.5f);
  EXPECT_FLOAT_EQ(hit.z, 10.0f);
  // The limit comes back as a squared distance: the hit is 10 from the segment's start, hence 100.
  EXPECT_FLOAT_EQ(best, 100.0f);
  EXPECT_FALSE(object.IntersectSegment(D3DXVECTOR3(0.5f, 0.5f, 0), D3DXVECTOR3(0.5f, 0.5f, 20), &hit, &best))
      << "where the square stood before it moved";
  object.SetRotationDegrees(D3DXVECTOR3(0, 90, 0));
  object.UpdateMatrices();
  EXPECT_TRUE(moved());
}

class PanelTest : public ObjectDeviceTest {};

TEST_F(PanelTest, ShowAndHideRememberAnEarlierHide) {
  C3DInterfacePanel panel(true);
  panel.SetShown(false);
  EXPECT_EQ(panel.m_renderFlags & F::kHidden, F::kHidden);
  panel.SetShown(true);
  EXPECT_EQ(panel.m_renderFlags & F::kHidden, 0u);

  // The panel was hidden before SetShown(false), so the later SetShown(true) goes back to that
  // state and does not clear the flag.
  panel.m_renderFlags |= F::kHidden;  // hidden by someone else
  panel.SetShown(false);
  panel.SetShown(true);
  EXPECT_EQ(panel.m_renderFlags & F::kHidden, F::kHidden);
}

TEST_F(PanelTest, ScaleAnimationAndQuadVertices) {
  C3DInterfacePanel panel(true);
  panel.m_colour = 0xFF112233;
  ASSERT_EQ(panel.CreateQuad(device, 10, 10), S_OK);
  ASSERT_EQ(panel.SetCentre(100, 50), S_OK);
  // The size grows from zero, not from the 10 x 10 quad: base * factor * elapsed / duration. After
  // 0.25 of 0.5 seconds that is 40 * 2 * 0.5 = 40 wide and 20 * 1 * 0.5 = 10 high.
  panel.m_baseWidth = 40;
  panel.m_baseHeight = 20;
  panel.m_scaleFactorX = 2;
  panel.m_scaleFactorY = 1;
  panel.m_scaleDuration = 0.5f;
  panel.m_hideAfterScale = true;
  EXPECT_FALSE(panel.StepScaleAnimation(0.25f));
  EXPECT_EQ(panel.m_width, 40.0f);
  EXPECT_EQ(panel.m_height, 10.0f);
  // The step that reaches the duration returns true once, lands on 80 x 20 and hides the panel
  // because m_hideAfterScale is set.
  EXPECT_TRUE(panel.StepScaleAnimation(0.25f));
  EXPECT_EQ(panel.m_width, 80.0f);
  EXPECT_EQ(panel.m_height, 20.0f);
  EXPECT_EQ(panel.m_renderFlags & F::kHidden, F::kHidden);
  EXPECT_FALSE(panel.StepScaleAnimation(0.25f)) << "nothing runs any more";

  // The buffer holds left-top, left-bottom, right-top, right-bottom around the centre.
  BYTE* data = nullptr;
  ASSERT_EQ(panel.m_vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  const float* v = reinterpret_cast<const float*>(data);
  // The centre (100, 50) with a size of 80 x 20 gives x from 60 to 140 and y from 40 to 60.
  const float expected[4][2] = {{60, 40}, {60, 60}, {140, 40}, {140, 60}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i * 5 + 0], expected[i][0]) << i;
    EXPECT_EQ(v[i * 5 + 1], expected[i][1]) << i;
    EXPECT_EQ(v[i * 5 + 3], 1.0f);
    D3DCOLOR colour;
    // A vertex here is 20 bytes: four floats, the fourth being 1, then the packed colour at byte
    // 16. The colour is copied out because its bits are not a float.
    std::memcpy(&colour, data + i * 20 + 16, 4);
    EXPECT_EQ(colour, 0xFF112233u);
  }
  panel.m_vertexBuffer->Unlock();
  // A size of 0 is not reported as an error: the call returns S_OK and the old size stays.
  EXPECT_EQ(panel.SetSize(0, 5), S_OK);
  EXPECT_EQ(panel.m_width, 80.0f) << "a size of 0 is ignored";
}

TEST_F(PanelTest, MovesAndCorners) {
  C3DInterfacePanel panel(false);
  ASSERT_EQ(panel.CreateQuad(device, 4, 4), S_OK);
  panel.StartMove(1.0f, 10, 0, true);
  EXPECT_FALSE(panel.StepMove(0.25f));
  EXPECT_NEAR(panel.m_centre.x, 2.5f, 1e-5f);
  // The elapsed time would be 1.25 of 1 second. The move stops at its target, 10, instead of
  // running on to 12.5, and hides the panel as the last StartMove argument asked.
  EXPECT_TRUE(panel.StepMove(1.0f));
  EXPECT_EQ(panel.m_centre.x, 10.0f);
  EXPECT_EQ(panel.m_renderFlags & F::kHidden, F::kHidden);
  EXPECT_FALSE(panel.StepMove(1.0f));

  panel.StartMove(0.0f, 3, 4, false);  // a duration of 0 jumps
  EXPECT_EQ(panel.m_centre.x, 3.0f);
  EXPECT_EQ(panel.m_centre.y, 4.0f);

  const D3DXVECTOR3 corners[4] = {{0, 0, 0}, {0, 8, 0}, {6, 0, 0}, {6, 8, 0}};
  // Centre and size follow from the corners: halfway between (0, 0) and (6, 8) is (3, 4), and the
  // size is 6 x 8.
  ASSERT_EQ(panel.SetCornerPositions(corners), S_OK);
  EXPECT_EQ(panel.m_centre.x, 3.0f);
  EXPECT_EQ(panel.m_centre.y, 4.0f);
  EXPECT_EQ(panel.m_width, 6.0f);
  EXPECT_EQ(panel.m_height, 8.0f);

  for (int i = 0; i < 4; ++i) {
    panel.m_startCorners[i] = corners[i];
    panel.m_cornerDeltas[i] = D3DXVECTOR3(2, 0, 0);
  }
  panel.m_cornerDuration = 1.0f;
  // A negative step is ignored. Had it counted, the elapsed time after the next step would be -0.5
  // and corner 0 would not be at 0 + 2 * 0.5 = 1.
  EXPECT_FALSE(panel.StepCornerAnimation(-1.0f));
  EXPECT_FALSE(panel.StepCornerAnimation(0.5f));
  EXPECT_EQ(panel.m_corners[0].x, 1.0f);
  EXPECT_TRUE(panel.StepCornerAnimation(0.5f));
  EXPECT_EQ(panel.m_corners[3].x, 8.0f);
  EXPECT_EQ(panel.m_cornerDuration, 0.0f);
}

TEST_F(PanelTest, CornersGiveThePanelsSizeInRowOrColumnOrder) {
  // The same 32 x 16 rectangle: in rows as the dialogs hand it over (top-left, top-right,
  // bottom-left, bottom-right) and in the quad's own column order.
  const struct {
    const char* order;
    D3DXVECTOR3 corners[4];
  } cases[] = {
      {"rows", {{10, 20, 0.5f}, {42, 20, 0.5f}, {10, 36, 0.5f}, {42, 36, 0.5f}}},
      {"columns", {{10, 20, 0.5f}, {10, 36, 0.5f}, {42, 20, 0.5f}, {42, 36, 0.5f}}},
  };
  for (const auto& c : cases) {
    C3DInterfacePanel panel(true);
    ASSERT_EQ(panel.CreateQuad(device, 4, 4), S_OK);
    const D3DCOLOR colours[4] = {0, 0, 0, 0};
    // Width 42 - 10 = 32, height 36 - 20 = 16 and centre (26, 28) must come out the same for both
    // orders, so the two middle corners may not be taken for a fixed side.
    ASSERT_EQ(panel.SetCorners(c.corners, colours, true), S_OK);
    EXPECT_EQ(panel.m_width, 32.0f) << c.order;
    EXPECT_EQ(panel.m_height, 16.0f) << c.order;
    EXPECT_EQ(panel.m_centre.x, 26.0f) << c.order;
    EXPECT_EQ(panel.m_centre.y, 28.0f) << c.order;
    // A later move keeps the size the corners gave.
    ASSERT_EQ(panel.SetCentre(100, 100), S_OK);
    // Corners 0 and 3 are opposite in either order, so their difference is the full size whichever
    // order the panel now uses.
    EXPECT_EQ(panel.m_corners[3].x - panel.m_corners[0].x, 32.0f) << c.order;
    EXPECT_EQ(panel.m_corners[3].y - panel.m_corners[0].y, 16.0f) << c.order;
  }
}

TEST_F(PanelTest, TexturedCornersMeasureTheMaterialsTexture) {
  C3DInterfacePanel panel(false);
  ASSERT_EQ(panel.CreateQuad(device, 4, 4), S_OK);
  // The material must have its texture before SetCorners runs, since the texture coordinates are
  // worked out from the texture's size.
  panel.m_stage0 = boost::make_shared<C3DMaterial>();
  ASSERT_EQ(panel.m_stage0->CreateTexture(device, 64, 32, D3DFMT_A8R8G8B8, true), S_OK);
  const D3DXVECTOR3 corners[4] = {{10, 20, 0}, {10, 36, 0}, {42, 20, 0}, {42, 36, 0}};
  const D3DCOLOR colours[4] = {0, 0, 0, 0};
  ASSERT_EQ(panel.SetCorners(corners, colours, false), S_OK);

  BYTE* data = nullptr;
  ASSERT_EQ(panel.m_vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  // The 32 x 16 rectangle covers half of the 64 x 32 texture in both directions: 32 / 64 and 16 /
  // 32 are both 0.5.
  const float expected[4][2] = {{0, 0}, {0, 0.5f}, {0.5f, 0}, {0.5f, 0.5f}};
  for (int i = 0; i < 4; ++i) {
    float uv[2];
    // This panel's vertices are 28 bytes long, with the texture coordinates in the last 8, from
    // byte 20.
    std::memcpy(uv, data + i * 28 + 20, sizeof(uv));
    EXPECT_EQ(uv[0], expected[i][0]) << i;
    EXPECT_EQ(uv[1], expected[i][1]) << i;
  }
  panel.m_vertexBuffer->Unlock();
}

}  // namespace
