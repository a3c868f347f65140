/*
 * Checks a light's position, world matrix and colours through FrameMove and a copy, all without a
 * device, and then the global light pointer.
 */
#include "engine/light.h"

#include <gtest/gtest.h>

namespace {

TEST(Light, CopiesTransformAndColoursAndMovesItsMatrix) {
  C3DLight light;
  light.SetPosition(D3DXVECTOR3(5, 6, 7));
  CColorARGB colour;
  colour.Set(255, 10, 20, 30);
  light.SetDiffuse(colour);
  light.SetAmbient(colour);
  light.SetSpecular(colour);
  ASSERT_EQ(light.FrameMove(nullptr, 0.0f), S_OK);
  EXPECT_EQ(light.m_world.m[3][0], 5.0f);
  EXPECT_EQ(light.m_world.m[3][2], 7.0f);
  const C3DLight copy(light);
  EXPECT_EQ(copy.m_position.y, 6.0f);
  EXPECT_EQ(copy.m_diffuse.argb, 0xFF0A141Eu);
  EXPECT_EQ(copy.m_ambient.argb, 0xFF0A141Eu);
  EXPECT_EQ(copy.m_specular.argb, 0xFF0A141Eu);
}

TEST(Light, GlobalLightIsAbsentUntilSet) {
  EXPECT_EQ(GetGlobalLight(), nullptr);
  C3DLight light;
  SetGlobalLight(&light);
  EXPECT_EQ(GetGlobalLight(), &light);
  // The global holds the address of the local light above, so it has to be cleared before that
  // light is destroyed.
  SetGlobalLight(nullptr);
}

}  // namespace
