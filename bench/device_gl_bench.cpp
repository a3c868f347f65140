// Frames per second of a city-like scene at the main view's size, headless: 2,000 textured wall
// panels from 64 textures of 256x256, depth test and linear fog. Drawn once through the Direct3D
// device on the GL backend, once as the same scene in plain OpenGL calls; the device should stay
// within 1.2 times the plain frame time. A third run draws each panel through the sample effect
// (a vs.1.1 vertex shader with the same transform, texture and fog), object by object as the
// engine does (parameters, Begin, Pass, draw, End): it should stay within 1.3 times the
// device's fixed-function frame time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/d3d8/gl_api.h"
#include "platform/d3d8/gl_context.h"
#include "platform/d3dx/d3dx8effect.h"

namespace {

constexpr UINT kWidth = vekbench::kViewWidth;
constexpr UINT kHeight = vekbench::kViewHeight;
using vekbench::kWarmUpFrames;

// Panel i takes texture i % 64, so no two panels drawn in a row share a texture and every draw
// comes with a real texture change.
constexpr int kTextures = 64;
constexpr int kTextureSide = 256;
constexpr int kPanels = 2000;
constexpr float kNear = 1.0f;
constexpr float kFar = 250.0f;
// The fog factor is (end - depth) / (end - start): at depth 130 it is 90 / 180 = 0.5. From 220 on
// a panel is pure fog colour, though it is still drawn up to the far plane at 250.
constexpr float kFogStart = 40.0f;
constexpr float kFogEnd = 220.0f;
// This is also the clear colour, so distant panels fade into the background. The plain OpenGL
// scene writes the same three bytes out by hand, so change both together.
constexpr D3DCOLOR kFogColor = 0xFF8090A0;

// The vertex of the engine's textured objects: position, normal, colour, one coordinate set.
struct PanelVertex {
  // Direct3D fixes the order of these fields for a vertex format. They take 12 + 12 + 4 + 8 = 36
  // bytes, which is the stride of both scenes.
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kPanelFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// SetRenderState takes only DWORDs, so a float state is passed as its bit pattern, not as a
// converted number: 40.0f goes in as 0x42200000, not as 40.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The sample effect, looked for above the working folder and above the program.
std::string SampleEffect() {
  const std::filesystem::path relative = "data/sample/effects/textured_fog.fx";
  std::error_code ignored;
  // Both lookups return an empty path on error, and an empty start skips the inner loop, so the
  // error code needs no check.
  for (std::filesystem::path start : {std::filesystem::current_path(ignored),
                                      std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path()}) {
    for (std::filesystem::path folder = start; !folder.empty(); folder = folder.parent_path()) {
      std::ifstream file(folder / relative, std::ios::binary);
      if (file) return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      // The parent of the root folder is the root itself, so without this test the walk up would
      // never end.
      if (folder == folder.parent_path()) break;
    }
  }
  // An empty string tells the caller that no folder on either path held the file.
  return {};
}

// Shared body of both device benchmarks. Textures, buffers and states are made before the timed
// loop, so only the frames count; the draw total is checked afterwards, and then everything is
// released before the device closes.
void RunDeviceCityScene(benchmark::State& state, bool throughEffect) {
  vekbench::HeadlessDevice gl;
  if (!gl.Open()) {
    state.SkipWithError("no GL device");
    gl.Close();
    return;
  }
  IDirect3DDevice8* device = gl.device;
  std::vector<IDirect3DTexture8*> textures(kTextures);
  for (int i = 0; i < kTextures; ++i) {
    device->CreateTexture(kTextureSide, kTextureSide, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &textures[i]);
    D3DLOCKED_RECT locked;
    textures[i]->LockRect(0, &locked, nullptr, 0);
    const std::vector<std::uint16_t> pixels = vekbench::PagePixels(i, kTextureSide);
    // The picture goes over in one block, which relies on the locked pitch being exactly 256 * 2 =
    // 512 bytes.
    std::memcpy(locked.pBits, pixels.data(), pixels.size() * 2);
    textures[i]->UnlockRect(0);
  }
  const auto panels = vekbench::StreetPanels<PanelVertex>(kPanels);
  std::vector<IDirect3DVertexBuffer8*> buffers(panels.size());
  for (std::size_t i = 0; i < panels.size(); ++i) {
    // sizeof gives the byte size of the vertices because a panel is a fixed-size array; with a
    // std::vector it would give the size of the vector object instead.
    device->CreateVertexBuffer(sizeof(panels[i]), D3DUSAGE_WRITEONLY, kPanelFvf, D3DPOOL_MANAGED, &buffers[i]);
    BYTE* data = nullptr;
    buffers[i]->Lock(0, 0, &data, 0);
    std::memcpy(data, panels[i].data(), sizeof(panels[i]));
    buffers[i]->Unlock();
  }
  const D3DMATRIX projection = vekbench::Projection(kNear, kFar);
  const D3DMATRIX view = vekbench::StreetView();
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetTransform(D3DTS_VIEW, &view);
  // The engine's textured panel: depth on, lighting off, texture only, linear fog.
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  device->SetRenderState(D3DRS_FOGCOLOR, kFogColor);
  device->SetRenderState(D3DRS_FOGSTART, FloatBits(kFogStart));
  device->SetRenderState(D3DRS_FOGEND, FloatBits(kFogEnd));
  // Taking only the texture argument leaves the vertex colour and normal without effect, which
  // matches the plain shader, where neither is read.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  // In Direct3D 8 a vertex format code passed here selects the fixed-function pipeline with that
  // vertex layout.
  device->SetVertexShader(kPanelFvf);

  // Stays null for the fixed-function run; the frame below picks its path by this pointer.
  ID3DXEffect* effect = nullptr;
  DWORD matrixId = 0;
  DWORD textureId = 0;
  if (throughEffect) {
    const std::string text = SampleEffect();
    D3DXPARAMETER_DESC desc;
    // The order of the tests matters: an empty text never reaches the effect compiler, and the
    // parameter is looked up only once the effect exists.
    if (text.empty() || FAILED(D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), &effect, nullptr)) ||
        FAILED(effect->GetParameterDesc("mtxLWVP", &desc))) {
      state.SkipWithError("the sample effect is not there");
    } else {
      // The identifiers are fetched once here, so that the timed frames do not search for
      // parameters by name.
      matrixId = desc.Identifier;
      (void)effect->GetParameterDesc("Tex0", &desc);
      textureId = desc.Identifier;
    }
  }
  // The panels' world matrices are the identity: each object's full transform is view x projection.
  D3DXMATRIX full;
  // Direct3D multiplies row vectors from the left, so a vertex meets the view first and the
  // projection second; swapping the factors would give a different transform.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += view.m[r][k] * projection.m[k][c];
      full.m[r][c] = sum;
    }
  }

  // One whole frame, used for both the warm-up and the timed loop so that the two do the same
  // work.
  const auto frame = [&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kFogColor, 1.0f, 0);
    device->BeginScene();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      if (effect != nullptr) {
        // The matrix is the same for every panel but is set each time, because the cost per object
        // is what this run measures.
        effect->SetMatrix(matrixId, &full);
        effect->SetTexture(textureId, textures[i % kTextures]);
        device->SetStreamSource(0, buffers[i], sizeof(PanelVertex));
        UINT passes = 0;
        effect->Begin(&passes, 0);
        for (UINT p = 0; p < passes; ++p) {
          effect->Pass(p);
          // A strip of two triangles uses the panel's four vertices.
          device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        effect->End();
        continue;
      }
      device->SetTexture(0, textures[i % kTextures]);
      device->SetStreamSource(0, buffers[i], sizeof(PanelVertex));
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  // The first frames send the textures and buffers and build the program.
  for (int i = 0; i < kWarmUpFrames; ++i) frame();
  for (auto _ : state) frame();
  // A rate counter is divided by the measured time, so the iteration count comes out as frames per
  // second.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Every panel of every frame must have reached GL, or the figure means nothing.
  plat::d3d8::GlBackendStats stats;
  plat::d3d8::GetGlBackendStats(device, &stats);
  // The warm-up frames count too, since the statistics are read only once, at the end: with 100
  // timed frames the total must be (100 + kWarmUpFrames) * 2000. This also assumes an effect of
  // one pass; a second pass would double the draws and fail the test.
  if (stats.draws != static_cast<std::uint64_t>(state.iterations() + kWarmUpFrames) * buffers.size()) {
    state.SkipWithError("the device dropped draws");
  }

  if (effect != nullptr) effect->Release();
  // Texture and stream are unbound first, so that the device no longer refers to them when they
  // are released.
  device->SetTexture(0, nullptr);
  device->SetStreamSource(0, nullptr, 0);
  for (IDirect3DVertexBuffer8* buffer : buffers) buffer->Release();
  for (IDirect3DTexture8* texture : textures) texture->Release();
  gl.Close();
}
void BM_DeviceCityScene(benchmark::State& state) { RunDeviceCityScene(state, false); }
// Wall time is used because a software renderer may work on threads of its own, which the CPU time
// of this thread would leave out.
BENCHMARK(BM_DeviceCityScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_DeviceCityEffectScene(benchmark::State& state) { RunDeviceCityScene(state, true); }
BENCHMARK(BM_DeviceCityEffectScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Returns a shader that the caller must delete. The null length array means that the source is
// read up to its terminating zero.
GLuint Compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// The baseline: the same panels, textures, transform and fog, with the states set once and only
// the binds, attribute pointers and draw repeated per panel.
void BM_RawGlCityScene(benchmark::State& state) {
  vekbench::SteadyAllocator();
  // Set before the context is made, because Mesa reads it when it picks its driver. The last
  // argument replaces a value already in the environment.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  std::string error;
  std::unique_ptr<plat::d3d8::GlContext> context = plat::d3d8::MakeEglSurfacelessContext(&error);
  if (!context || !context->MakeCurrent()) {
    state.SkipWithError(("no GL context: " + error).c_str());
    return;
  }
  // A surfaceless context has no default framebuffer to draw into, so the scene needs its own
  // colour and depth buffers.
  GLuint framebuffer = 0, color = 0, depth = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glGenRenderbuffers(1, &color);
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, kWidth, kHeight);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);

  std::vector<GLuint> textures(kTextures);
  glGenTextures(kTextures, textures.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int i = 0; i < kTextures; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    const std::vector<std::uint16_t> pixels = vekbench::PagePixels(i, kTextureSide);
    // The 16-bit pixels are handed over in their packed 5-6-5 form, the same layout that the
    // device scene copies into its textures.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB565, kTextureSide, kTextureSide, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                 pixels.data());
    // Only level 0 is supplied, as in the device's one-level textures.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  const auto panels = vekbench::StreetPanels<PanelVertex>(kPanels);
  std::vector<GLuint> buffers(panels.size());
  glGenBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  for (std::size_t i = 0; i < panels.size(); ++i) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers[i]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(panels[i]), panels[i].data(), GL_STATIC_DRAW);
  }

  const GLuint program = glCreateProgram();
  // The vertex shader maps Direct3D's clip space to OpenGL's. Depth from 0 to w becomes -w to w: z
  // = 0 gives -w and z = w gives w. The y axis is negated, which turns the picture over and
  // reverses the winding of each triangle. Fog uses eye.z unnegated because Direct3D's view looks
  // along positive z.
  const GLuint vertex = Compile(GL_VERTEX_SHADER,
                                "#version 120\n"
                                "attribute vec3 a_position;\n"
                                "attribute vec2 a_tex;\n"
                                "uniform mat4 u_view, u_projection;\n"
                                "uniform vec2 u_fog;\n"
                                "varying vec2 v_tex;\n"
                                "varying float v_fog;\n"
                                "void main() {\n"
                                "  vec4 eye = u_view * vec4(a_position, 1.0);\n"
                                "  vec4 clip = u_projection * eye;\n"
                                "  gl_Position = vec4(clip.x, -clip.y, 2.0 * clip.z - clip.w, clip.w);\n"
                                "  v_fog = clamp((u_fog.y - eye.z) / (u_fog.y - u_fog.x), 0.0, 1.0);\n"
                                "  v_tex = a_tex;\n"
                                "}\n");
  // A fog factor of 1 gives the plain texel and 0 the plain fog colour.
  const GLuint fragment = Compile(GL_FRAGMENT_SHADER,
                                  "#version 120\n"
                                  "uniform sampler2D u_texture;\n"
                                  "uniform vec4 u_fogColor;\n"
                                  "varying vec2 v_tex;\n"
                                  "varying float v_fog;\n"
                                  "void main() {\n"
                                  "  vec4 texel = texture2D(u_texture, v_tex);\n"
                                  "  gl_FragColor = vec4(mix(u_fogColor.rgb, texel.rgb, v_fog), 1.0);\n"
                                  "}\n");
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  // Attribute locations take effect only at the next link, so both are bound before it. The
  // numbers 0 and 1 are used again by the attribute pointers in the frame.
  glBindAttribLocation(program, 0, "a_position");
  glBindAttribLocation(program, 1, "a_tex");
  glLinkProgram(program);
  // The glUniform calls below act on the program in use, so it must be made current first.
  glUseProgram(program);
  // Direct3D's matrices, read by GLSL as their transposes, act on row vectors as in the device.
  const D3DMATRIX projection = vekbench::Projection(kNear, kFar);
  const D3DMATRIX view = vekbench::StreetView();
  glUniformMatrix4fv(glGetUniformLocation(program, "u_view"), 1, GL_FALSE, &view._11);
  glUniformMatrix4fv(glGetUniformLocation(program, "u_projection"), 1, GL_FALSE, &projection._11);
  glUniform2f(glGetUniformLocation(program, "u_fog"), kFogStart, kFogEnd);
  const float fog[4] = {0x80 / 255.0f, 0x90 / 255.0f, 0xA0 / 255.0f, 1.0f};
  glUniform4fv(glGetUniformLocation(program, "u_fogColor"), 1, fog);
  // A sampler takes the number of a texture unit, not a texture name; the frame binds its textures
  // on unit 0.
  glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
  glViewport(0, 0, kWidth, kHeight);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // Direct3D culls counter-clockwise triangles by default. As the shader's y flip reverses the
  // winding, culling OpenGL's back faces drops the same ones.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glClearColor(fog[0], fog[1], fog[2], 1.0f);

  const auto frame = [&] {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      glBindTexture(GL_TEXTURE_2D, textures[i % kTextures]);
      glBindBuffer(GL_ARRAY_BUFFER, buffers[i]);
      // An attribute pointer remembers the buffer bound at the time of the call, so both must be
      // set again after each glBindBuffer.
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(PanelVertex), nullptr);
      // With a buffer bound, the last argument is a byte offset: u lies at 12 + 12 + 4 = 28.
      glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(PanelVertex),
                            reinterpret_cast<const void*>(offsetof(PanelVertex, u)));
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // Waits until the drawing is done; without it the loop would time little more than the
    // queueing of commands.
    glFinish();
  };
  for (int i = 0; i < kWarmUpFrames; ++i) frame();
  for (auto _ : state) frame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

  glDeleteProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  glDeleteTextures(kTextures, textures.data());
  glDeleteRenderbuffers(1, &color);
  glDeleteRenderbuffers(1, &depth);
  glDeleteFramebuffers(1, &framebuffer);
  // Comes last, because the deletes above need the context to be current.
  context->ReleaseCurrent();
}
BENCHMARK(BM_RawGlCityScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
