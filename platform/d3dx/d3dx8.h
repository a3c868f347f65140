// The utility library over the Direct3D 8 device (platform/d3d8): math, textures and image
// files, sprites, meshes, fonts, the vertex shader assembler and effects.
#pragma once

#include "platform/d3dx/d3dx8core.h"
#include "platform/d3dx/d3dx8math.h"
#include "platform/d3dx/d3dx8tex.h"
#include "platform/d3dx/d3dx8mesh.h"
#include "platform/d3dx/d3dx8font.h"
#include "platform/d3dx/d3dx8shader.h"
#include "platform/d3dx/d3dx8effect.h"
