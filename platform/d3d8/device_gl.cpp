/*
 * Turns the device's Direct3D 8 state and draw calls into OpenGL calls. State notifications issue
 * no GL: they mark a program key, a uniform group or the raster state as stale, and the next draw
 * derives again what is stale from the DeviceState it is given. GL work happens while the context
 * is held, either for one call through CallScope or from BeginScene to EndScene on one thread.
 * Acquire saves the host's GL state and Release puts it back, while m_gl shadows what GL currently
 * has so that unchanged settings are not sent again. Textures and buffers are uploaded when a draw
 * first needs their current version.
 */
#include "platform/d3d8/device_gl.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/d3d8/device.h"
#include "platform/d3d8/format.h"
#include "platform/d3d8/gl_api.h"
#include "platform/d3d8/gl_context.h"
#include "platform/d3d8/gl_pipeline.h"
#include "platform/d3d8/gl_state.h"
#include "platform/ui/screen.h"

namespace plat::d3d8 {
namespace {

// Guards g_identity, which a device being created on one thread may replace while another thread
// queries it. It is not recursive, so QueryGlDriverIdentity lets go of it before calling
// NoteGlDriverIdentity.
std::mutex g_identityLock;
GlDriverIdentity g_identity;  // empty until a context answered

// Reads the identity of the current context.
void NoteGlDriverIdentity() {
  const auto text = [](GLenum name) {
    // glGetString returns null on an error or without a current context, and a std::string must
    // not be built from null; such an answer becomes an empty text instead.
    const auto* value = reinterpret_cast<const char*>(glGetString(name));
    return std::string(value != nullptr ? value : "");
  };
  GlDriverIdentity identity{text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION)};
  // An empty renderer name means GL gave no answer. Returning here keeps an identity noted earlier
  // instead of overwriting it with blanks.
  if (identity.renderer.empty()) return;
  std::scoped_lock hold(g_identityLock);
  g_identity = std::move(identity);
}

// Direct3D 8 passes float states through DWORD parameters by their bits, not by value: 0x3F800000
// is 1.0, where a plain conversion would give 1065353216.
float FloatOf(DWORD bits) { return std::bit_cast<float>(bits); }

// D3DCMP_ALWAYS and any value outside the enumeration end at GL_ALWAYS, so an unknown function
// lets the fragment pass.
GLenum CompareFunction(DWORD func) {
  switch (func) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// D3DBLEND_ONE and unlisted values become GL_ONE. The two "both" factors land there as well, but
// ApplyRaster replaces source and destination together when the source names one of them.
GLenum BlendFactor(DWORD blend) {
  switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum BlendEquation(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Mirror-once shares the edge clamp with the plain clamp mode. Wrapping is the default, so an
// unset or unknown mode repeats the texture.
GLint AddressMode(DWORD address) {
  switch (address) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_MIRRORONCE: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

// Every filter other than none and point counts as linear, the anisotropic one included.
bool IsLinear(DWORD filter) { return filter != D3DTEXF_NONE && filter != D3DTEXF_POINT; }

// GL packs the filter within a level and the filter between levels into one value, where Direct3D
// has two states. Linear minification with point mip selection gives GL_LINEAR_MIPMAP_NEAREST.
// Without a mip filter the result is one of GL's two filters that read the base level alone,
// whatever other levels the texture has.
GLint MinFilter(DWORD min, DWORD mip) {
  const bool linear = IsLinear(min);
  if (mip == D3DTEXF_NONE) return linear ? GL_LINEAR : GL_NEAREST;
  if (mip == D3DTEXF_POINT) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

// How glTexImage2D is to read the pixels of one Direct3D format. For compressed formats `internal`
// alone matters, both when storage is made and when blocks are replaced; `format` and `type` stay
// 0.
struct GlTextureFormat {
  GLint internal = 0;
  GLenum format = 0;
  GLenum type = 0;
  bool compressed = false;
};

// Every format the device stores, with Direct3D's memory layout read as it lies.
GlTextureFormat TextureFormatOf(D3DFORMAT format) {
  switch (format) {
    // Direct3D names channels from the highest bit down, so on a little-endian machine the bytes
    // of R8G8B8 and A8R8G8B8 lie blue first. That is why the byte formats are read as GL_BGR and
    // GL_BGRA.
    case D3DFMT_R8G8B8: return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE};
    case D3DFMT_A8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    // The X formats keep their unused bits out of the texture, so they sample as opaque.
    case D3DFMT_X8R8G8B8: return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE};
    case D3DFMT_R5G6B5: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    // The reversed packed types with GL_BGRA put blue in the lowest bits and alpha in the highest,
    // which is how these 16-bit formats are laid out. R5G6B5 has red at the top, so it needs the
    // unreversed type with GL_RGB.
    case D3DFMT_X1R5G5B5: return {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case D3DFMT_A1R5G5B5: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case D3DFMT_A4R4G4B4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case D3DFMT_A8: return {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE};
    case D3DFMT_L8: return {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE};
    // DXT1 may carry one bit of alpha; the premultiplied variants store their blocks as the others.
    case D3DFMT_DXT1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
    default: return {};
  }
}

// Needs a current context. It reads the list as one string, a query that core profile contexts no
// longer answer.
bool HasGlExtension(const char* name) {
  return NameInList(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

// GL objects of one texture and the sampling parameters last set on it.
struct GlTexture {
  GLuint id = 0;
  std::uint64_t version = 0;  // of the pixels last sent complete; 0 before that
  bool allocated = false;
  // Wrap, filter and base level are parameters of the GL texture object, not of the unit it is
  // bound to, so what was last set is remembered per texture. The starting values of -1 match no
  // real setting, which makes the first bind send them.
  struct Sampler {
    GLint wrapS = -1, wrapT = -1, minFilter = -1, magFilter = -1, baseLevel = -1;
    // NaN compares unequal to everything, so the first comparison in BindStageTexture sends the
    // bias whatever it is, 0 included.
    float lodBias = std::numeric_limits<float>::quiet_NaN();
    D3DCOLOR border = 0;
    // Any 32-bit value is a possible border colour, so no starting value could mean "not sent
    // yet"; this flag does.
    bool borderSet = false;
  } sampler;
};

struct GlBuffer {
  GLuint id = 0;
  std::uint64_t version = 0;
  UINT size = 0;
  bool allocated = false;
  // Index buffers keep their indices to check draws against the vertices there are.
  std::vector<BYTE> indices;
  UINT indexSize = 0;
  // The highest index in the whole buffer, worked out once per upload. A draw that stays within
  // its vertices even with this index needs no scan of its own range.
  UINT maxIndex = 0;
};

// memcpy reads the index because nothing here guarantees that a caller's pointer is aligned. The
// position is widened before it is multiplied: index 0x40000000 times 4 would wrap to 0 in 32
// bits. Any size other than 4 is read as 16 bits.
UINT IndexAt(const BYTE* indices, UINT indexSize, UINT i) {
  if (indexSize == 4) {
    std::uint32_t value;
    std::memcpy(&value, indices + static_cast<std::size_t>(i) * 4, 4);
    return value;
  }
  std::uint16_t value;
  std::memcpy(&value, indices + static_cast<std::size_t>(i) * 2, 2);
  return value;
}

// For the indices 3, 9, 4, 7 with first 1 and count 2 the answer is 9. An empty range gives 0.
// Nothing is checked against the end of the data, so the caller must know that the range lies
// inside it.
UINT MaxIndex(const BYTE* indices, UINT indexSize, UINT first, UINT count) {
  UINT highest = 0;
  for (UINT i = first; i < first + count; ++i) highest = std::max(highest, IndexAt(indices, indexSize, i));
  return highest;
}

// GL objects of a device's resources by resource id. The device hands ids out in order from 1,
// so a flat table finds them without hashing, and the records of one frame lie close together.
template <class Record>
class ById {
public:
  // A record counts as present once it has a GL name. A slot that Get or a resize made but nothing
  // has filled yet is skipped here and in ForEach.
  Record* Find(ResourceId id) { return id < m_records.size() && m_records[id].id != 0 ? &m_records[id] : nullptr; }
  Record& Get(ResourceId id) {
    // Grows by half again beyond the id asked for, so that ids arriving in order do not each cause
    // a resize: id 100 makes 151 slots. Growing moves the records, so a pointer or reference from
    // an earlier Find or Get does not survive a Get for a new id.
    if (id >= m_records.size()) m_records.resize(id + 1 + id / 2);
    return m_records[id];
  }
  void Erase(ResourceId id) {
    // The slot stays and is merely blanked, because a record's position is its id. The GL object
    // must be deleted first, as its name is lost here.
    if (id < m_records.size()) m_records[id] = Record{};
  }
  template <class Visit>
  void ForEach(Visit visit) {
    for (Record& record : m_records) {
      if (record.id != 0) visit(record);
    }
  }
  void Clear() { m_records.clear(); }

private:
  std::vector<Record> m_records;
};

class GlBackend final : public Backend {
public:
  explicit GlBackend(std::unique_ptr<GlContext> context) : m_context(std::move(context)) {}
  ~GlBackend() override;
  GlBackend(const GlBackend&) = delete;
  GlBackend& operator=(const GlBackend&) = delete;

  HRESULT Initialize(const D3DPRESENT_PARAMETERS& presentation, const DeviceState& state) override;
  HRESULT Reset(const D3DPRESENT_PARAMETERS& presentation, const DeviceState& state) override;
  void OnRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  void OnTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  void OnTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix) override;
  void OnViewport(const D3DVIEWPORT8& viewport) override;
  void OnMaterial(const D3DMATERIAL8& material) override;
  void OnLight(DWORD index, const D3DLIGHT8& light) override;
  void OnLightEnable(DWORD index, bool enabled) override;
  void OnTexture(DWORD stage, Texture* texture) override;
  void OnVertexShader(DWORD fvf) override;
  void OnVertexShaderConstant(DWORD reg, DWORD count) override;
  HRESULT Clear(const DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Draw(const DeviceState& state, const DrawCall& call) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride) override;
  void OnResourceDestroyed(ResourceId id) override;
  HRESULT ReadBackBuffer(RgbaImage* image) override;

  GlBackendStats Stats() const;

private:
  // Holds the context for one call, unless the scene holds it on this thread already.
  class CallScope {
  public:
    // `startsFrame`: a call that may begin a frame, which chooses the frame's way.
    explicit CallScope(GlBackend& backend, bool startsFrame = false) : m_backend(backend) {
      // With a scene open on another thread the context is current there and cannot be taken, so
      // the scope is false and the caller returns an error without touching GL. On the scene's own
      // thread the scope is true but owns nothing, so its end leaves the context bound for the
      // rest of the scene.
      if (backend.m_sceneOpen) {
        m_ok = backend.m_sceneThread == std::this_thread::get_id();
      } else {
        m_ok = m_owns = backend.Acquire(startsFrame);
      }
    }
    ~CallScope() {
      if (m_owns) m_backend.Release();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    explicit operator bool() const { return m_ok; }

  private:
    GlBackend& m_backend;
    bool m_ok = false;
    bool m_owns = false;
  };

  bool Acquire(bool startsFrame = false);
  void Release();
  void BindTexture(int stage, GLuint texture);
  HRESULT MakeTarget(const D3DPRESENT_PARAMETERS& presentation);
  void DropTarget();
  void Restart(const DeviceState& state);
  // A rectangle of the back buffer (top row first) in the GL coordinates of the target.
  GLint TargetX(LONG x) const { return m_direct ? m_directLeft + static_cast<GLint>(x) : static_cast<GLint>(x); }
  // The framebuffer keeps the top row first, so y passes through unchanged. The window's drawable
  // counts rows from the bottom, and GL wants the rectangle's lower edge: with a frame 480 high
  // lying 20 rows above the bottom, y 100 and height 50 give 20 + 480 - 150 = 350.
  GLint TargetY(LONG y, LONG height) const {
    return m_direct ? m_directBottom + static_cast<GLint>(m_height) - static_cast<GLint>(y + height)
                    : static_cast<GLint>(y);
  }
  // Two marks, because they are used up differently. The stale flag makes the next draw compute
  // the group into m_values once and is then cleared. The serial stays raised and goes along with
  // the values to whichever program draws, including one that was not in use when the change came.
  void Touch(UniformGroup group) {
    ++m_serials[group];
    m_stale[group] = true;
  }

  GlProgram* Program(const DeviceState& state, const VertexLayout& layout);
  GlProgram* ShaderProgram(const DeviceState& state);
  HRESULT DrawShader(const DeviceState& state, const DrawCall& call);
  void Issue(const DrawCall& call, UINT count, UINT indexSize);
  void ApplyRaster(const DeviceState& state);
  void BindStageTexture(int stage, const DeviceState& state);
  GlTexture& UploadTexture(int stage, Texture& texture);
  GlBuffer* UploadBuffer(ResourceId id, const ByteStore& bytes, GLenum target, bool dynamic, UINT indexSize);
  void BindAttributes(const DeviceState& state, const VertexLayout& layout, const PipelineKey& key, GLuint buffer,
                      std::uintptr_t base, GLsizei stride);

  void UseProgram(GLuint program);
  void BindBuffer(GLenum target, GLuint buffer);
  void ActiveUnit(int unit);
  void Enable(GLenum capability, bool* shadow, bool on);
  void Attribute(GLuint location, GLuint buffer, std::uintptr_t pointer, GLint size, GLenum type, GLboolean normalized,
                 GLsizei stride);
  void DisableAttribute(GLuint location);

  std::unique_ptr<GlContext> m_context;
  bool m_ready = false;  // GL objects of the target exist

  // The render target.
  GLuint m_framebuffer = 0;
  GLuint m_colorBuffer = 0;
  GLuint m_depthBuffer = 0;
  UINT m_width = 0;
  UINT m_height = 0;
  bool m_hasDepth = false;
  // What a window's drawable must offer to stand in for the framebuffer. MakeTarget fills it from
  // the presentation parameters and Acquire passes it to DirectArea.
  plat::screen::DrawableNeeds m_needs;

  // On screen the frames go straight into the window's drawable where its screen allows (no copy
  // into the window at a present), drawn with its rows turned by the clip origin, within the
  // drawable's rectangle of the presentation window. Chosen when a frame begins (its first Clear or
  // BeginScene after a present) and kept to its present, so one frame never goes two ways.
  bool m_clipControl = false;  // GL can turn the rows
  bool m_direct = false;
  bool m_frameBegun = false;
  bool m_drawnDirect = false;  // how the last frame drawn went
  bool m_drawnSincePresent = false;
  GLint m_directLeft = 0;
  GLint m_directBottom = 0;
  int m_loggedDirect = -1;  // the way last logged

  // Who holds the context.
  bool m_sceneOpen = false;
  std::thread::id m_sceneThread;

  // GL as the backend set it, and as the holder of the context had it.
  GlState m_gl;
  GlState m_host;

  // Derived state and what is stale in it.
  bool m_keyDirty = true;
  bool m_rasterDirty = true;
  // Whether a texture is bound at each stage. This goes into the program key, while the identity
  // of the texture does not, so swapping one texture for another keeps the program.
  std::array<bool, kGlStages> m_textured{};
  DWORD m_layoutFvf = 0;
  VertexLayout m_layout;
  PipelineKey m_key;
  // Points into m_programs, which owns the program. Null before the first draw, after Restart, and
  // when the last key's program did not build.
  GlProgram* m_program = nullptr;
  UniformValues m_values;
  std::array<std::uint64_t, kUniformGroupCount> m_serials{};
  std::array<bool, kUniformGroupCount> m_stale{};

  std::unordered_map<PipelineKey, std::unique_ptr<GlProgram>, PipelineKeyHash> m_programs;

  // Programs of vertex shaders, by the shader's tokens and the fragment side: identical
  // shaders made by many objects share one.
  struct ShaderProgramEntry {
    std::vector<DWORD> tokens;
    PipelineKey fragment;
    std::vector<int> stageTexCoord;
    std::unique_ptr<GlProgram> program;
  };
  // A multimap because the key is just a hash: different shaders may share it, and ShaderProgram
  // compares the whole entry before using it.
  std::unordered_multimap<std::uint64_t, ShaderProgramEntry> m_shaderPrograms;
  DWORD m_shaderHandle = 0;  // of m_shaderProgram; the device never gives a handle twice
  PipelineKey m_shaderKey;
  std::array<int, kGlStages> m_shaderTexCoord{};
  GlProgram* m_shaderProgram = nullptr;
  // For each constant register, the value of m_constantSerial when it was last written, so that
  // single registers can be told apart as changed.
  std::array<std::uint64_t, kVertexShaderConstants> m_constantSerials{};
  std::uint64_t m_constantSerial = 0;
  ById<GlTexture> m_textures;
  ById<GlBuffer> m_buffers;
  // Ids whose GL objects wait to be deleted until Acquire next has the context.
  std::vector<ResourceId> m_destroyed;
  // Kept between uploads so that its memory is reused. Its contents last until the next texture
  // level or vertex buffer is copied in.
  std::vector<BYTE> m_staging;  // pixels or vertices on their way to GL

  // The counters are atomic so that Stats can read them without holding the context. Each is
  // loaded by itself, so a snapshot taken during a draw may mix moments.
  std::atomic<std::uint64_t> m_textureUploads{0};
  std::atomic<std::uint64_t> m_bufferUploads{0};
  std::atomic<std::uint64_t> m_programBuilds{0};
  std::atomic<std::uint64_t> m_draws{0};
  std::atomic<std::uint64_t> m_directFrames{0};
};

// ---- context ----

bool GlBackend::Acquire(bool startsFrame) {
  // Each successful Acquire needs exactly one Release. A second Acquire in between would capture
  // the backend's own state as the host's, which is why CallScope does not take the context again
  // inside a scene.
  if (!m_context->MakeCurrent()) return false;
  // Whatever else uses this context finds its state as it left it.
  m_host = GlState::Capture();
  m_gl = GlState{};
  // The way a frame is drawn is decided once: m_frameBegun stays set until Present or Reset clears
  // it. A call such as ReadBackBuffer passes false and so cannot start a frame, and without a
  // finished target there is nothing to choose for.
  if (startsFrame && !m_frameBegun && m_ready) {
    m_frameBegun = true;
    m_direct = m_clipControl && m_context->DirectArea(m_width, m_height, m_needs, &m_directLeft, &m_directBottom);
    // The frame starts from the last one as drawn, without the overlays its present laid over it.
    if (m_direct) m_context->RestoreDirectFrame();
  }
  // Framebuffer 0 is the window's drawable. It is noted before Apply, so that GL is put on the
  // right target together with the rest of the state.
  if (m_ready) m_gl.readFramebuffer = m_gl.drawFramebuffer = m_direct ? 0 : m_framebuffer;
  m_gl.Apply();
  // Rows run from the top as in the framebuffer, which keeps the top row first; faces keep their sides.
  if (m_direct) glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  // Logs when the way changes, not per frame. The starting value -1 equals neither way, so the
  // first acquisition with a window is logged too.
  if (m_ready && m_context->HasWindow() && m_loggedDirect != static_cast<int>(m_direct)) {
    m_loggedDirect = static_cast<int>(m_direct);
    std::fprintf(stderr, "vek: the Direct3D device draws %s\n",
                 m_direct ? "straight into its window" : "into a framebuffer of its own");
  }
  // m_gl has just gone back to its defaults, and the viewport and scissor depend on m_direct, so
  // the next draw must apply the raster state again.
  m_rasterDirty = true;
  // Deleting needs a current context, which the thread that dropped the resource may not have had.
  // Textures and buffers share one run of ids, so an id is looked for in both tables; one that is
  // listed twice finds nothing the second time.
  for (ResourceId id : m_destroyed) {
    if (GlTexture* texture = m_textures.Find(id)) {
      glDeleteTextures(1, &texture->id);
      m_textures.Erase(id);
    } else if (GlBuffer* buffer = m_buffers.Find(id)) {
      glDeleteBuffers(1, &buffer->id);
      m_buffers.Erase(id);
    }
  }
  m_destroyed.clear();
  return true;
}

void GlBackend::Release() {
  // The clip origin goes back to GL's default by hand, since Acquire moved it with a direct call
  // after applying m_gl. Left at the upper left, it would turn whatever the host draws next upside
  // down.
  if (m_direct) glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  m_host.Apply();
  m_context->ReleaseCurrent();
}

GlBackend::~GlBackend() {
  // A scene still open on this thread is closed first, so that the host gets its state back. The
  // context is then taken afresh for the deletions, which keeps Acquire and Release in pairs.
  if (m_sceneOpen && m_sceneThread == std::this_thread::get_id()) {
    Release();
    m_sceneOpen = false;
  }
  // A context held by another thread cannot be taken; destroying it frees its objects anyway.
  if (!m_sceneOpen && Acquire()) {
    // The programs go while the context is current, as GL objects can be deleted only then. The
    // clearing further down covers the case where the context could not be taken.
    m_programs.clear();
    m_shaderPrograms.clear();
    m_textures.ForEach([](GlTexture& texture) { glDeleteTextures(1, &texture.id); });
    m_buffers.ForEach([](GlBuffer& buffer) { glDeleteBuffers(1, &buffer.id); });
    DropTarget();
    Release();
  }
  m_textures.Clear();
  m_buffers.Clear();
  m_programs.clear();
  m_shaderPrograms.clear();
}

// Builds the framebuffer the size of the back buffer, with a colour buffer and, if asked for, a
// depth buffer. The context must be held. On failure everything made so far is dropped again and
// m_ready stays false, which makes Clear, Draw and Present refuse.
HRESULT GlBackend::MakeTarget(const D3DPRESENT_PARAMETERS& presentation) {
  DropTarget();
  m_width = presentation.BackBufferWidth;
  m_height = presentation.BackBufferHeight;
  const bool alpha =
      presentation.BackBufferFormat == D3DFMT_A8R8G8B8 || presentation.BackBufferFormat == D3DFMT_A1R5G5B5;
  glGenFramebuffers(1, &m_framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  glGenRenderbuffers(1, &m_colorBuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
  // Without alpha in the back buffer, blending reads a destination alpha of one.
  glRenderbufferStorage(GL_RENDERBUFFER, alpha ? GL_RGBA8 : GL_RGB8, static_cast<GLsizei>(m_width),
                        static_cast<GLsizei>(m_height));
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
  m_hasDepth = presentation.EnableAutoDepthStencil != FALSE;
  m_needs = plat::screen::DrawableNeeds{};
  m_needs.alpha = alpha;
  if (m_hasDepth) {
    // Here the drawable's needs are stated in bits, below the same choice is made as a GL format.
    // D24S8 asks for 24 and 8 bits and becomes GL_DEPTH24_STENCIL8 on the combined attachment; D16
    // asks for 16 and 0 and keeps the defaults set below.
    m_needs.depthBits = presentation.AutoDepthStencilFormat == D3DFMT_D16 ? 16 : 24;
    m_needs.stencilBits = presentation.AutoDepthStencilFormat == D3DFMT_D24S8 ? 8 : 0;
    GLenum format = GL_DEPTH_COMPONENT16;
    GLenum attachment = GL_DEPTH_ATTACHMENT;
    if (presentation.AutoDepthStencilFormat == D3DFMT_D24X8) format = GL_DEPTH_COMPONENT24;
    if (presentation.AutoDepthStencilFormat == D3DFMT_D24S8) {
      format = GL_DEPTH24_STENCIL8;
      attachment = GL_DEPTH_STENCIL_ATTACHMENT;
    }
    glGenRenderbuffers(1, &m_depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, format, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, m_depthBuffer);
  }
  // The calls above bound objects without the shadow, so m_gl is corrected here and on the next
  // line. Otherwise it would go on describing the bindings from before this call.
  glBindRenderbuffer(GL_RENDERBUFFER, m_gl.renderbuffer = 0);
  m_gl.readFramebuffer = m_gl.drawFramebuffer = m_framebuffer;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    DropTarget();
    return D3DERR_NOTAVAILABLE;
  }
  m_ready = true;
  // A new back buffer starts black rather than with whatever the memory held.
  m_gl.clearColor = {0.0f, 0.0f, 0.0f, 1.0f};
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClearDepth(m_gl.clearDepth = 1.0);
  glClear(GL_COLOR_BUFFER_BIT | (m_hasDepth ? GL_DEPTH_BUFFER_BIT : 0));
  if (m_context->HasWindow()) m_context->ResizeWindow(m_width, m_height);
  return D3D_OK;
}

// Can run on a target that is half built or not there, because a name of 0 means never made. The
// framebuffer is unbound before it is deleted so that GL and m_gl agree on what is bound. The
// context must be held.
void GlBackend::DropTarget() {
  if (m_framebuffer != 0) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    m_gl.readFramebuffer = m_gl.drawFramebuffer = 0;
    glDeleteFramebuffers(1, &m_framebuffer);
  }
  if (m_colorBuffer != 0) glDeleteRenderbuffers(1, &m_colorBuffer);
  if (m_depthBuffer != 0) glDeleteRenderbuffers(1, &m_depthBuffer);
  m_framebuffer = m_colorBuffer = m_depthBuffer = 0;
  m_ready = false;
}

// Forgets what was derived from earlier state, so that the next draw works everything out from
// `state`. The built programs stay in their caches, and a reset finds them again by key. Handle 0
// matches no shader, as the device's handles are odd. The constants all get one new serial, which
// marks each register as changed.
void GlBackend::Restart(const DeviceState& state) {
  m_keyDirty = true;
  m_rasterDirty = true;
  m_layoutFvf = 0;
  m_program = nullptr;
  m_shaderProgram = nullptr;
  m_shaderHandle = 0;
  ++m_constantSerial;
  m_constantSerials.fill(m_constantSerial);
  for (int s = 0; s < kGlStages; ++s) m_textured[s] = state.textures[s] != nullptr;
  for (int group = 0; group < kUniformGroupCount; ++group) Touch(static_cast<UniformGroup>(group));
}

HRESULT GlBackend::Initialize(const D3DPRESENT_PARAMETERS& presentation, const DeviceState& state) {
  CallScope scope(*this);
  if (!scope) return D3DERR_NOTAVAILABLE;
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // atoi stops at the first character that is not a digit, so a version text starting with "2.1"
  // gives 2. Version 3 brings framebuffer objects with it, version 2 needs the extension, and S3TC
  // textures are asked for in either case, since the DXT formats are sent as they are.
  const int major = version != nullptr ? std::atoi(version) : 0;
  if (major < 2 || (major < 3 && !HasGlExtension("GL_ARB_framebuffer_object")) ||
      !HasGlExtension("GL_EXT_texture_compression_s3tc")) {
    std::fprintf(stderr, "vek: OpenGL %s lacks framebuffer objects or S3TC textures\n",
                 version != nullptr ? version : "(none)");
    return D3DERR_NOTAVAILABLE;
  }
  // Optional: without it m_direct stays false, and each frame goes through the framebuffer.
  m_clipControl = HasGlExtension("GL_ARB_clip_control");
  NoteGlDriverIdentity();
  Restart(state);
  return MakeTarget(presentation);
}

HRESULT GlBackend::Reset(const D3DPRESENT_PARAMETERS& presentation, const DeviceState& state) {
  // A reset ends a scene this thread left open. A scene held by another thread cannot be ended
  // from here; the scope below is then false and the reset fails. The tables of textures and
  // buffers are not touched, so resources that outlive the reset keep their GL objects.
  if (m_sceneOpen && m_sceneThread == std::this_thread::get_id()) {
    Release();
    m_sceneOpen = false;
  }
  CallScope scope(*this);
  if (!scope) return D3DERR_NOTAVAILABLE;
  Restart(state);
  // The new back buffer is a framebuffer of its own until a frame chooses otherwise.
  m_frameBegun = m_drawnDirect = m_drawnSincePresent = false;
  return MakeTarget(presentation);
}

GlBackendStats GlBackend::Stats() const {
  GlBackendStats stats;
  stats.textureUploads = m_textureUploads.load();
  stats.bufferUploads = m_bufferUploads.load();
  stats.programBuilds = m_programBuilds.load();
  stats.draws = m_draws.load();
  stats.directFrames = m_directFrames.load();
  return stats;
}

// ---- state changes ----

void GlBackend::OnRenderState(D3DRENDERSTATETYPE state, DWORD) {
  // Sorts each state by what depends on it: the program's key, a uniform group, or fixed GL state.
  // The value itself is not needed, as a draw reads it from DeviceState. Anything unlisted marks
  // the raster state, which costs little because ApplyRaster compares before it calls GL.
  switch (state) {
    case D3DRS_LIGHTING:
    case D3DRS_FOGENABLE:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_SPECULARENABLE:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_COLORVERTEX:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_ALPHATESTENABLE:
    // The alpha test and its function are part of the program, while the reference value is a
    // uniform. A changing reference therefore needs no other program.
    case D3DRS_ALPHAFUNC: m_keyDirty = true; break;
    case D3DRS_AMBIENT: Touch(kMaterialUniforms); break;
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY: Touch(kFogUniforms); break;
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_ALPHAREF: Touch(kFactorUniforms); break;
    default: m_rasterDirty = true; break;
  }
}

void GlBackend::OnTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD) {
  // Sampling states are compared with the texture's own at each draw; a shader program reads
  // the coordinate set a stage names.
  if (stage < kGlStages && ((type >= D3DTSS_COLOROP && type <= D3DTSS_ALPHAARG2) || type == D3DTSS_TEXCOORDINDEX)) {
    m_keyDirty = true;
  }
}

void GlBackend::OnTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX&) {
  // World and projection reach the transform uniforms alone; matrices of other kinds mark nothing.
  if (type == D3DTS_WORLD || type == D3DTS_PROJECTION) Touch(kTransformUniforms);
  if (type == D3DTS_VIEW) {
    Touch(kTransformUniforms);
    Touch(kLightUniforms);  // lights live in world space and are sent in view space
  }
}

void GlBackend::OnViewport(const D3DVIEWPORT8&) {
  // The viewport is used twice: as uniforms for the programs and by ApplyRaster for glViewport and
  // the depth range.
  Touch(kViewportUniforms);
  m_rasterDirty = true;
}

void GlBackend::OnMaterial(const D3DMATERIAL8&) { Touch(kMaterialUniforms); }

void GlBackend::OnLight(DWORD, const D3DLIGHT8&) { Touch(kLightUniforms); }

void GlBackend::OnLightEnable(DWORD, bool) {
  // Switching a light changes the key as well as the values, whereas OnLight changes values alone
  // and leaves the program in place.
  Touch(kLightUniforms);
  m_keyDirty = true;
}

void GlBackend::OnTexture(DWORD stage, Texture* texture) {
  // Stages beyond those the backend has are ignored. The pointer is not kept: a draw takes the
  // texture from DeviceState, and here it matters just whether there is one.
  if (stage >= kGlStages) return;
  const bool textured = texture != nullptr;
  if (m_textured[stage] != textured) m_keyDirty = true;
  m_textured[stage] = textured;
}

void GlBackend::OnVertexShader(DWORD) { m_keyDirty = true; }

void GlBackend::OnVertexShaderConstant(DWORD reg, DWORD count) {
  // One new serial for the whole write. If the serial was 7, writing three registers from 4 gives
  // registers 4, 5 and 6 the serial 8 and leaves the others as they were. Registers past the last
  // one are not recorded.
  ++m_constantSerial;
  for (DWORD i = reg; i < reg + count && i < kVertexShaderConstants; ++i) m_constantSerials[i] = m_constantSerial;
}

// A resource that was never drawn with has no record and no GL object, so its id is not queued.
void GlBackend::OnResourceDestroyed(ResourceId id) {
  // Any thread may release the last reference; GL objects go when the context is next taken.
  if (m_textures.Find(id) != nullptr || m_buffers.Find(id) != nullptr) m_destroyed.push_back(id);
}

// ---- GL state through the shadow ----

void GlBackend::UseProgram(GLuint program) {
  // The rule for this group of methods: GL is called when m_gl differs, and m_gl is updated in the
  // same step. Code that changes such a setting directly must write m_gl too, or a later call here
  // would skip a change that is needed.
  if (m_gl.program == program) return;
  glUseProgram(program);
  m_gl.program = program;
}

void GlBackend::BindBuffer(GLenum target, GLuint buffer) {
  // Any target other than GL_ARRAY_BUFFER is taken to be the element buffer, the other one the
  // backend uses.
  GLuint& bound = target == GL_ARRAY_BUFFER ? m_gl.arrayBuffer : m_gl.elementBuffer;
  if (bound == buffer) return;
  glBindBuffer(target, buffer);
  bound = buffer;
}

void GlBackend::ActiveUnit(int unit) {
  const GLenum wanted = GL_TEXTURE0 + static_cast<GLenum>(unit);
  // The shadow holds the GL enum, not the stage number: unit 2 is stored as GL_TEXTURE0 + 2.
  if (m_gl.activeUnit == wanted) return;
  glActiveTexture(wanted);
  m_gl.activeUnit = wanted;
}

void GlBackend::Enable(GLenum capability, bool* shadow, bool on) {
  // `shadow` must be the field of m_gl that belongs to `capability`. Nothing here can check the
  // pair, and a wrong one would leave both settings out of step with GL.
  if (*shadow == on) return;
  if (on) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
  *shadow = on;
}

void GlBackend::Attribute(GLuint location, GLuint buffer, std::uintptr_t pointer, GLint size, GLenum type,
                          GLboolean normalized, GLsizei stride) {
  GlState::Attribute& a = m_gl.attributes[location];
  if (!a.enabled) {
    glEnableVertexAttribArray(location);
    a.enabled = true;
  }
  // `pointer` is a byte offset when a buffer is given and an address in the caller's memory when
  // `buffer` is 0. The buffer is part of the comparison because equal offsets in two buffers are
  // different data.
  if (a.buffer == buffer && a.pointer == pointer && a.size == size && a.type == type &&
      a.normalized == normalized && a.stride == stride) {
    return;
  }
  // glVertexAttribPointer takes its source from the array buffer bound at that moment, so the
  // binding has to come first.
  BindBuffer(GL_ARRAY_BUFFER, buffer);
  glVertexAttribPointer(location, size, type, normalized, stride, reinterpret_cast<const void*>(pointer));
  a.buffer = buffer;
  a.pointer = pointer;
  a.size = size;
  a.type = type;
  a.normalized = normalized;
  a.stride = stride;
}

void GlBackend::DisableAttribute(GLuint location) {
  GlState::Attribute& a = m_gl.attributes[location];
  // Just the enable flag changes. Source and layout stay recorded, so switching the same attribute
  // on again may need no new pointer.
  if (!a.enabled) return;
  glDisableVertexAttribArray(location);
  a.enabled = false;
}

void GlBackend::BindTexture(int stage, GLuint texture) {
  // The unit is selected even if the texture is already bound there. Callers go on to upload
  // pixels or set parameters, and those calls act on the active unit.
  ActiveUnit(stage);
  if (m_gl.textures[stage] == texture) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  m_gl.textures[stage] = texture;
}

void GlBackend::ApplyRaster(const DeviceState& state) {
  const auto& rs = state.renderStates;
  // Without a depth buffer of its own the device must not test depth, even if the window's
  // drawable happens to have one. Any mode other than D3DZB_FALSE, the w-buffer included, turns
  // the test on.
  Enable(GL_DEPTH_TEST, &m_gl.depthTest, m_hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE);
  const GLenum depthFunc = CompareFunction(rs[D3DRS_ZFUNC]);
  if (m_gl.depthFunc != depthFunc) {
    glDepthFunc(depthFunc);
    m_gl.depthFunc = depthFunc;
  }
  const GLboolean depthMask = rs[D3DRS_ZWRITEENABLE] != FALSE ? GL_TRUE : GL_FALSE;
  if (m_gl.depthMask != depthMask) {
    glDepthMask(depthMask);
    m_gl.depthMask = depthMask;
  }

  Enable(GL_BLEND, &m_gl.blend, rs[D3DRS_ALPHABLENDENABLE] != FALSE);
  GLenum source = BlendFactor(rs[D3DRS_SRCBLEND]);
  GLenum destination = BlendFactor(rs[D3DRS_DESTBLEND]);
  // The "both" factors set the two ends from the source alone.
  if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA) {
    source = GL_SRC_ALPHA;
    destination = GL_ONE_MINUS_SRC_ALPHA;
  } else if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA) {
    source = GL_ONE_MINUS_SRC_ALPHA;
    destination = GL_SRC_ALPHA;
  }
  if (m_gl.blendSource != source || m_gl.blendDestination != destination) {
    glBlendFunc(source, destination);
    // glBlendFunc sets the colour and the alpha factors together, so both pairs in the shadow
    // follow. The blend equation and the polygon mode below are handled the same way.
    m_gl.blendSource = m_gl.blendSourceAlpha = source;
    m_gl.blendDestination = m_gl.blendDestinationAlpha = destination;
  }
  const GLenum equation = BlendEquation(rs[D3DRS_BLENDOP]);
  if (m_gl.blendEquation != equation) {
    glBlendEquation(equation);
    m_gl.blendEquation = m_gl.blendEquationAlpha = equation;
  }

  // With rows stored top first, what the viewer sees clockwise GL counts counter-clockwise,
  // which is its front.
  const DWORD cull = rs[D3DRS_CULLMODE];
  Enable(GL_CULL_FACE, &m_gl.cull, cull == D3DCULL_CW || cull == D3DCULL_CCW);
  const GLenum face = cull == D3DCULL_CW ? GL_FRONT : GL_BACK;
  if (m_gl.cullFace != face) {
    glCullFace(face);
    m_gl.cullFace = face;
  }
  const DWORD fill = rs[D3DRS_FILLMODE];
  const GLenum mode = fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL;
  if (m_gl.polygonMode != mode) {
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    m_gl.polygonMode = m_gl.polygonModeBack = mode;
  }
  // Each step of the bias brings a primitive one depth unit nearer.
  const float units = -static_cast<float>(std::min<DWORD>(rs[D3DRS_ZBIAS], 16));
  const bool offset = units != 0.0f;
  // GL has a separate switch for filled, outlined and point-drawn polygons. All three are set, so
  // the bias holds in whichever fill mode was chosen above.
  Enable(GL_POLYGON_OFFSET_FILL, &m_gl.offsetFill, offset);
  Enable(GL_POLYGON_OFFSET_LINE, &m_gl.offsetLine, offset);
  Enable(GL_POLYGON_OFFSET_POINT, &m_gl.offsetPoint, offset);
  if (m_gl.offsetUnits != units || m_gl.offsetFactor != 0.0f) {
    glPolygonOffset(0.0f, units);
    m_gl.offsetFactor = 0.0f;
    m_gl.offsetUnits = units;
  }
  // The low four bits stand for red, green, blue and alpha, in that order: 7 writes colour and
  // leaves the destination's alpha alone.
  const DWORD write = rs[D3DRS_COLORWRITEENABLE];
  const std::array<GLboolean, 4> mask{static_cast<GLboolean>((write & 1) != 0), static_cast<GLboolean>((write & 2) != 0),
                                      static_cast<GLboolean>((write & 4) != 0), static_cast<GLboolean>((write & 8) != 0)};
  if (m_gl.colorMask != mask) {
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    m_gl.colorMask = mask;
  }
  // The lower limit is at least one pixel, and the upper limit is raised to the lower one if it is
  // smaller, because std::clamp is undefined when its limits are crossed. A size of 0.5 with
  // limits 0 and 64 is drawn as 1.
  const float smallest = std::max(1.0f, FloatOf(rs[D3DRS_POINTSIZE_MIN]));
  const float pointSize =
      std::clamp(FloatOf(rs[D3DRS_POINTSIZE]), smallest, std::max(smallest, FloatOf(rs[D3DRS_POINTSIZE_MAX])));
  if (m_gl.pointSize != pointSize) {
    glPointSize(pointSize);
    m_gl.pointSize = pointSize;
  }
  const D3DVIEWPORT8& vp = state.viewport;
  const std::array<GLint, 4> viewport{TargetX(static_cast<LONG>(vp.X)),
                                      TargetY(static_cast<LONG>(vp.Y), static_cast<LONG>(vp.Height)),
                                      static_cast<GLint>(vp.Width), static_cast<GLint>(vp.Height)};
  if (m_gl.viewport != viewport) {
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    m_gl.viewport = viewport;
  }
  // Straight into the window, wide points and lines at the frame's edge would spill onto the
  // window around it, which a present no longer copies again each frame.
  Enable(GL_SCISSOR_TEST, &m_gl.scissorTest, m_direct);
  if (m_direct) {
    const std::array<GLint, 4> frame{TargetX(0), TargetY(0, static_cast<LONG>(m_height)), static_cast<GLint>(m_width),
                                     static_cast<GLint>(m_height)};
    if (m_gl.scissor != frame) {
      glScissor(frame[0], frame[1], frame[2], frame[3]);
      m_gl.scissor = frame;
    }
  }
  const std::array<float, 2> range{vp.MinZ, vp.MaxZ};
  if (m_gl.depthRange != range) {
    glDepthRange(range[0], range[1]);
    m_gl.depthRange = range;
  }
  m_rasterDirty = false;
}

// ---- resources ----

GlTexture& GlBackend::UploadTexture(int stage, Texture& texture) {
  // Leaves the texture bound at `stage`, uploaded or not, because BindStageTexture sets its
  // parameters next. The reference stays good since nothing in here asks the table for another id.
  GlTexture& gl = m_textures.Get(texture.Id());
  const UINT levels = texture.Pixels().LevelCount();
  if (gl.id == 0) {
    glGenTextures(1, &gl.id);
    BindTexture(stage, gl.id);
    // GL expects a mip chain down to 1x1 unless it is told where the chain ends, and would treat a
    // shorter one as incomplete. A texture with 3 levels gets a last level of 2.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
  } else {
    BindTexture(stage, gl.id);
  }
  // Read before the pixels: a change racing with the reads is sent again at the next draw.
  const std::uint64_t version = texture.Version();
  if (gl.version == version) return gl;
  const GlTextureFormat format = TextureFormatOf(texture.Format());
  bool complete = true;
  for (UINT level = 0; level < levels; ++level) {
    // The pixels are copied under the level's lock and sent to GL after it, so a thread filling
    // the texture waits for a copy only, and GL never reads memory another thread may write.
    LevelView view{};
    const bool read = texture.ReadLevel(level, [&](const LevelView& locked) {
      view = locked;
      m_staging.assign(locked.bits, locked.bits + static_cast<std::size_t>(locked.pitch) * locked.rows);
    });
    if (!read) {
      // A level being written keeps what GL has; a texture GL never had gets storage now.
      complete = false;
      // GL already has some version of this level, so it is kept. The other levels are still sent.
      if (gl.allocated) continue;
      view.width = texture.Pixels().Width(level);
      view.height = texture.Pixels().Height(level);
      // Zero bytes in the size the format needs for this level: all levels must have storage
      // before later uploads can replace their contents in place.
      m_staging.assign(static_cast<std::size_t>(RowPitch(texture.Format(), view.width)) *
                           RowCount(texture.Format(), view.height),
                       0);
    }
    const auto width = static_cast<GLsizei>(view.width);
    const auto height = static_cast<GLsizei>(view.height);
    const auto bytes = static_cast<GLsizei>(m_staging.size());
    const auto l = static_cast<GLint>(level);
    if (format.compressed) {
      // Storage is made once and refilled afterwards. `allocated` changes after the loop, not
      // inside it, so on a first upload each level takes the branch that creates its storage.
      if (gl.allocated) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, width, height, static_cast<GLenum>(format.internal), bytes,
                                  m_staging.data());
      } else {
        glCompressedTexImage2D(GL_TEXTURE_2D, l, static_cast<GLenum>(format.internal), width, height, 0, bytes,
                               m_staging.data());
      }
    } else if (gl.allocated) {
      glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, width, height, format.format, format.type, m_staging.data());
    } else {
      glTexImage2D(GL_TEXTURE_2D, l, format.internal, width, height, 0, format.format, format.type, m_staging.data());
    }
  }
  gl.allocated = true;
  // A skipped level leaves the old version in place, so the next draw tries again. The levels that
  // did go through are then sent a second time, which costs time but changes nothing.
  if (complete) gl.version = version;
  ++m_textureUploads;
  return gl;
}

// Binds the buffer to `target` and brings it up to date. `indexSize` is 0 for vertex buffers. The
// result points into m_buffers and may move when another id is added; it is null if the buffer has
// never had contents in GL.
GlBuffer* GlBackend::UploadBuffer(ResourceId id, const ByteStore& bytes, GLenum target, bool dynamic,
                                  UINT indexSize) {
  GlBuffer& gl = m_buffers.Get(id);
  // Read before the bytes are copied, so a write that slips in between leaves an older version
  // recorded and is picked up at the next draw.
  const std::uint64_t version = bytes.Version();
  if (gl.id != 0 && gl.version == version) {
    BindBuffer(target, gl.id);
    return &gl;
  }
  if (gl.id == 0) glGenBuffers(1, &gl.id);
  BindBuffer(target, gl.id);
  // As with textures, GL reads a copy taken under the buffer's lock. Index buffers keep theirs.
  std::vector<BYTE>& copy = indexSize != 0 ? gl.indices : m_staging;
  // When the bytes cannot be read, the draw goes on with what was uploaded last, and the version
  // is left alone so that the next draw tries again.
  const bool read = bytes.Read([&](const BYTE* data, UINT size) { copy.assign(data, data + size); });
  if (read) {
    // Replaces the whole storage instead of writing into it, so the driver can give new memory
    // while earlier draws still read the old.
    glBufferData(target, static_cast<GLsizeiptr>(copy.size()), copy.data(), dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    gl.size = static_cast<UINT>(copy.size());
    if (indexSize != 0) {
      gl.indexSize = indexSize;
      // Counts whole indices: 13 bytes of 16-bit indices hold 6. A buffer too small for a single
      // index records 0.
      gl.maxIndex = gl.size >= indexSize ? MaxIndex(copy.data(), indexSize, 0, gl.size / indexSize) : 0;
    }
    gl.version = version;
    gl.allocated = true;
    ++m_bufferUploads;
  }
  // A buffer locked since its creation has nothing to draw from yet.
  return gl.allocated ? &gl : nullptr;
}

void GlBackend::BindStageTexture(int stage, const DeviceState& state) {
  Texture* texture = state.textures[stage];
  // The upload also makes this texture the one the glTexParameter calls below act on. The stage
  // must have a texture, since the pointer is used without a check.
  GlTexture& gl = UploadTexture(stage, *texture);
  const auto& ts = state.stageStates[stage];
  GlTexture::Sampler& sampler = gl.sampler;
  const GLint wrapS = AddressMode(ts[D3DTSS_ADDRESSU]);
  const GLint wrapT = AddressMode(ts[D3DTSS_ADDRESSV]);
  const GLint magFilter = IsLinear(ts[D3DTSS_MAGFILTER]) ? GL_LINEAR : GL_NEAREST;
  const GLint minFilter = MinFilter(ts[D3DTSS_MINFILTER], ts[D3DTSS_MIPFILTER]);
  const GLint levels = static_cast<GLint>(texture->Pixels().LevelCount());
  // The more restrictive of the stage's limit and the texture's own LOD decides, but never past
  // the last level. With 5 levels, a stage limit of 0 and a LOD of 2 the base is 2; a LOD of 9
  // gives 4.
  const GLint baseLevel =
      std::min<GLint>(static_cast<GLint>(std::max<DWORD>(ts[D3DTSS_MAXMIPLEVEL], texture->GetLOD())), levels - 1);
  const float lodBias = FloatOf(ts[D3DTSS_MIPMAPLODBIAS]);
  // Here and below, the assignment inside the call records the value in the same step that sends
  // it.
  if (sampler.wrapS != wrapS) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, sampler.wrapS = wrapS);
  if (sampler.wrapT != wrapT) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, sampler.wrapT = wrapT);
  if (sampler.magFilter != magFilter) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sampler.magFilter = magFilter);
  if (sampler.minFilter != minFilter) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sampler.minFilter = minFilter);
  if (sampler.baseLevel != baseLevel) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, sampler.baseLevel = baseLevel);
  // Written as a negated equality for the sake of the NaN the shadow starts with.
  if (!(sampler.lodBias == lodBias)) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, sampler.lodBias = lodBias);
  // The border colour is sent when a border mode reads it; until then a change of the state costs
  // nothing.
  if (wrapS == GL_CLAMP_TO_BORDER || wrapT == GL_CLAMP_TO_BORDER) {
    const D3DCOLOR border = ts[D3DTSS_BORDERCOLOR];
    if (!sampler.borderSet || sampler.border != border) {
      // Direct3D packs alpha, red, green and blue from the top byte down, GL wants red first and
      // alpha last. 0x80FF0000 becomes 1, 0, 0 and about 0.5.
      const float color[4] = {static_cast<float>((border >> 16) & 0xFF) / 255.0f,
                              static_cast<float>((border >> 8) & 0xFF) / 255.0f,
                              static_cast<float>(border & 0xFF) / 255.0f, static_cast<float>(border >> 24) / 255.0f};
      glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, color);
      sampler.border = border;
      sampler.borderSet = true;
    }
  }
}

// ---- drawing ----

GlProgram* GlBackend::Program(const DeviceState& state, const VertexLayout& layout) {
  // Three steps, cheapest first: nothing marked, so the last program stands; the new key equals
  // the last one, as when states were switched and switched back; or the cache is searched and, if
  // need be, a program is built. m_keyDirty is shared with ShaderProgram, so a change between the
  // two kinds of drawing relies on OnVertexShader to set it.
  if (!m_keyDirty && m_program != nullptr) return m_program;
  const PipelineKey key = MakePipelineKey(state, layout, m_textured);
  m_keyDirty = false;
  if (m_program != nullptr && key == m_key) return m_program;
  m_key = key;
  // The slot stays in the map even when the build fails, holding null. Later draws with that key
  // find it and return an error at once, instead of compiling and logging again.
  auto [slot, added] = m_programs.try_emplace(key);
  if (added) {
    auto program = std::make_unique<GlProgram>();
    std::string log;
    if (program->Build(key, &log)) {
      slot->second = std::move(program);
      ++m_programBuilds;
    } else {
      std::fprintf(stderr, "vek: a fixed-function program does not build: %s\n", log.c_str());
    }
  }
  m_program = slot->second.get();
  return m_program;
}

void GlBackend::BindAttributes(const DeviceState& state, const VertexLayout& layout, const PipelineKey& key,
                               GLuint buffer, std::uintptr_t base, GLsizei stride) {
  // `base` is an address for vertices in the caller's memory and an offset into `buffer`
  // otherwise. The position comes first in an FVF vertex; a pretransformed one has a fourth float.
  Attribute(kPositionAttribute, buffer, base, layout.pretransformed ? 4 : 3, GL_FLOAT, GL_FALSE, stride);
  if (key.normal) {
    Attribute(kNormalAttribute, buffer, base + static_cast<UINT>(layout.normal), 3, GL_FLOAT, GL_FALSE, stride);
  } else {
    DisableAttribute(kNormalAttribute);
  }
  if (key.diffuse) {
    // The four bytes arrive in memory order, blue, green, red, alpha, scaled to 0 to 1.
    Attribute(kDiffuseAttribute, buffer, base + static_cast<UINT>(layout.diffuse), 4, GL_UNSIGNED_BYTE, GL_TRUE,
              stride);
  } else {
    DisableAttribute(kDiffuseAttribute);
  }
  if (key.specular) {
    Attribute(kSpecularAttribute, buffer, base + static_cast<UINT>(layout.specular), 4, GL_UNSIGNED_BYTE, GL_TRUE,
              stride);
  } else {
    DisableAttribute(kSpecularAttribute);
  }
  for (int s = 0; s < kGlStages; ++s) {
    const GLuint location = kTex0Attribute + static_cast<GLuint>(s);
    // The low word is the number of the coordinate set, the high word holds flags for generated
    // coordinates: 0x00010001 names set 1. Locations go by stage, not by set, so two stages may
    // read the same set.
    const UINT set = state.stageStates[s][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
    if (s < key.stageCount && key.stages[s].sampled && set < layout.texCount) {
      Attribute(location, buffer, base + layout.texOffset[set], static_cast<GLint>(layout.texFloats[set]), GL_FLOAT,
                GL_FALSE, stride);
    } else {
      DisableAttribute(location);
      // A set the vertices lack reads as (0, 0).
      GlState::Attribute& a = m_gl.attributes[location];
      // With its array off, an attribute reads its current value, which GL keeps from draw to
      // draw. It is therefore compared first and sent when it differs.
      if (s < key.stageCount && key.stages[s].sampled && a.current != std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}) {
        a.current = {0.0f, 0.0f, 0.0f, 1.0f};
        glVertexAttrib4fv(location, a.current.data());
      }
    }
  }
}

HRESULT GlBackend::Draw(const DeviceState& state, const DrawCall& call) {
  // Takes no CallScope: the context must already be held by a scene on this very thread, so a draw
  // outside a scene is refused.
  if (!m_sceneOpen || m_sceneThread != std::this_thread::get_id() || !m_ready) return D3DERR_INVALIDCALL;
  m_drawnDirect = m_direct;
  m_drawnSincePresent = true;
  if (state.shader != nullptr) return DrawShader(state, call);
  // Decoding is repeated when the FVF differs from that of the last draw. Restart sets the
  // remembered one to 0 to force it.
  if (m_layoutFvf != state.vertexShader) {
    m_layout = DecodeFvf(state.vertexShader);
    m_layoutFvf = state.vertexShader;
  }
  const VertexLayout& layout = m_layout;
  // Four triangles are 12 vertices as a list and 6 as a strip.
  const UINT count = VertexCountOf(call.type, call.primitiveCount);
  const bool user = call.kind == DrawCall::Kind::PrimitiveUP || call.kind == DrawCall::Kind::IndexedPrimitiveUP;
  const bool indexed = call.kind == DrawCall::Kind::IndexedPrimitive || call.kind == DrawCall::Kind::IndexedPrimitiveUP;
  const UINT stride = user ? call.vertexStride : state.streams[0].stride;
  // Vertices narrower than their format would be read past their end.
  if (layout.size == 0 || stride < layout.size || count == 0) return D3DERR_INVALIDCALL;

  // Buffer 0 with an address in `base` means the caller's own memory, which GL reads during the
  // draw call. With a buffer, `base` is an offset in bytes.
  GLuint vertexBuffer = 0;
  std::uintptr_t base = 0;
  UINT indexSize = 0;
  if (user) {
    base = reinterpret_cast<std::uintptr_t>(call.vertexData);
    if (indexed) {
      // Indices are not checked by the device: each must name one of the vertices given.
      indexSize = call.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
      const auto* data = static_cast<const BYTE*>(call.indexData);
      for (UINT i = 0; i < count; ++i) {
        const UINT index = IndexAt(data, indexSize, i);
        // The lower limit is tested first so that the subtraction cannot wrap. With minIndex 10
        // and numVertices 5, the indices 10 to 14 pass.
        if (index < call.minIndex || index - call.minIndex >= call.numVertices) return D3DERR_INVALIDCALL;
      }
    }
  } else {
    VertexBuffer* stream = state.streams[0].buffer;
    GlBuffer* vertices = UploadBuffer(stream->Id(), stream->Bytes(), GL_ARRAY_BUFFER,
                                      (stream->Usage() & D3DUSAGE_DYNAMIC) != 0, 0);
    // Nothing has ever been written that could be drawn, so the call succeeds without drawing.
    if (vertices == nullptr) return D3D_OK;
    vertexBuffer = vertices->id;
    // The index buffer's record may move the vertex buffer's: keep what is needed of it.
    const UINT vertexBytes = vertices->size;
    if (indexed) {
      IndexBuffer* buffer = state.indices;
      const GlBuffer* indices = UploadBuffer(buffer->Id(), buffer->Bytes(), GL_ELEMENT_ARRAY_BUFFER,
                                             (buffer->Usage() & D3DUSAGE_DYNAMIC) != 0, buffer->IndexSize());
      if (indices == nullptr) return D3D_OK;
      indexSize = indices->indexSize;
      // Indices are not checked by the device: each must name a vertex inside the buffer.
      const ULONGLONG capacity = vertexBytes < layout.size ? 0 : (vertexBytes - layout.size) / stride + 1;
      const ULONGLONG first = state.baseVertexIndex;
      // The last vertex needs its own size, not a full stride: 120 bytes with size 24 and stride
      // 32 hold (120 - 24) / 32 + 1 = 4. If the highest index of the whole buffer fits, the draw
      // passes at once; otherwise the range it really uses is scanned, as a large index elsewhere
      // in the buffer is no reason to refuse it.
      if (first + indices->maxIndex >= capacity) {
        const ULONGLONG end = static_cast<ULONGLONG>(call.startIndex) + count;
        // The end of the range is compared with the kept indices before MaxIndex runs, because
        // MaxIndex does no checking of its own. The sum is made in 64 bits, where it cannot wrap.
        if (end * indices->indexSize > indices->indices.size() ||
            first + MaxIndex(indices->indices.data(), indices->indexSize, call.startIndex, count) >= capacity) {
          return D3DERR_INVALIDCALL;
        }
      }
      // The base vertex is applied by moving the attributes' start, so the indices go to GL as
      // they are. Base 100 with stride 32 starts at byte 3200.
      base = static_cast<std::uintptr_t>(state.baseVertexIndex) * stride;
    }
  }

  // Compares the flags with the textures this draw really has, so the key is right even if a
  // binding changed without a call to OnTexture.
  for (int s = 0; s < kGlStages; ++s) {
    if (m_textured[s] != (state.textures[s] != nullptr)) {
      m_textured[s] = state.textures[s] != nullptr;
      m_keyDirty = true;
    }
  }
  GlProgram* program = Program(state, layout);
  if (program == nullptr) return D3DERR_DRIVERINTERNALERROR;
  UseProgram(program->Id());
  // Must come before Update, which is given m_values. A group is computed once per change, however
  // many programs then use it.
  for (int group = 0; group < kUniformGroupCount; ++group) {
    if (!m_stale[group]) continue;
    ComputeUniforms(static_cast<UniformGroup>(group), state, &m_values);
    m_stale[group] = false;
  }
  program->Update(m_values, m_serials);
  if (m_rasterDirty) ApplyRaster(state);
  for (int s = 0; s < m_key.stageCount; ++s) {
    if (m_key.stages[s].sampled) BindStageTexture(s, state);
  }
  BindAttributes(state, layout, m_key, vertexBuffer, base, static_cast<GLsizei>(stride));
  // A vertex shader draw may have left arrays on at these locations. GL reads every enabled array,
  // and theirs may point at memory or buffers that are gone by now.
  for (GLuint location = kAttributeCount; location < kGlMaxAttributes; ++location) DisableAttribute(location);
  Issue(call, count, indexSize);
  return D3D_OK;
}

void GlBackend::Issue(const DrawCall& call, UINT count, UINT indexSize) {
  const GLenum mode = PrimitiveMode(call.type);
  const auto glCount = static_cast<GLsizei>(count);
  switch (call.kind) {
    case DrawCall::Kind::Primitive: glDrawArrays(mode, static_cast<GLint>(call.startVertex), glCount); break;
    case DrawCall::Kind::PrimitiveUP: glDrawArrays(mode, 0, glCount); break;
    // With an element buffer bound, the last argument is an offset in bytes: start index 6 with
    // 16-bit indices is 12. UploadBuffer left the right buffer bound.
    case DrawCall::Kind::IndexedPrimitive:
      glDrawElements(mode, glCount, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                     reinterpret_cast<const void*>(static_cast<std::uintptr_t>(call.startIndex) * indexSize));
      break;
    case DrawCall::Kind::IndexedPrimitiveUP:
      // The indices lie in the caller's memory. With a buffer still bound, GL would take the
      // address for an offset into it.
      BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      glDrawElements(mode, glCount, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, call.indexData);
      break;
  }
  ++m_draws;
}

// ---- drawing through a vertex shader ----

GlProgram* GlBackend::ShaderProgram(const DeviceState& state) {
  // Works in steps like Program: the last program if nothing is marked, then the last one again if
  // the derived key matches, then the cache, then a build. The handle is compared too, because the
  // key describes just the fragment side.
  if (!m_keyDirty && m_shaderProgram != nullptr && m_shaderHandle == state.vertexShader) return m_shaderProgram;
  const VertexShaderCode& code = *state.shader;
  const PipelineKey fragment = MakeShaderFragmentKey(state, m_textured);
  m_keyDirty = false;
  std::array<int, kGlStages> stageTexCoord;
  // -1 marks a stage that samples nothing. A set number beyond those a vertex shader can output
  // falls back to set 0.
  stageTexCoord.fill(-1);
  for (int s = 0; s < fragment.stageCount; ++s) {
    if (fragment.stages[s].sampled) {
      const DWORD set = state.stageStates[s][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
      stageTexCoord[s] = set < kVertexShaderTexCoords ? static_cast<int>(set) : 0;
    }
  }
  // Objects drawn one after another through one effect switch states back and forth and land
  // on the same program.
  if (m_shaderProgram != nullptr && m_shaderHandle == state.vertexShader && fragment == m_shaderKey &&
      stageTexCoord == m_shaderTexCoord) {
    return m_shaderProgram;
  }
  m_shaderKey = fragment;
  m_shaderTexCoord = stageTexCoord;
  ShaderOutputs outputs;
  outputs.stageTexCoord.assign(stageTexCoord.begin(), stageTexCoord.end());
  outputs.fogFromDepth = fragment.fog == static_cast<std::uint8_t>(FogKind::Table);
  std::uint64_t hash = code.hash ^ (PipelineKeyHash{}(fragment) * 31);
  // Adding one turns the -1 of an unused stage into 0, and set 0 into 1, so the two hash
  // differently.
  for (int set : outputs.stageTexCoord) hash = hash * 1099511628211ull + static_cast<std::uint64_t>(set + 1);
  m_shaderHandle = state.vertexShader;
  auto [first, last] = m_shaderPrograms.equal_range(hash);
  for (auto entry = first; entry != last; ++entry) {
    // An equal hash is a hint, not proof, so all three parts are compared. The tokens, usually the
    // longest, come last.
    if (entry->second.fragment == fragment && entry->second.stageTexCoord == outputs.stageTexCoord &&
        entry->second.tokens == code.tokens) {
      m_shaderProgram = entry->second.program.get();
      return m_shaderProgram;
    }
  }
  // Holds its own copy of the tokens, so the entry stays comparable after the shader object it
  // came from is deleted.
  ShaderProgramEntry entry{code.tokens, fragment, outputs.stageTexCoord, nullptr};
  auto program = std::make_unique<GlProgram>();
  std::vector<std::string> attributes;
  for (DWORD reg : FedInputs(code)) attributes.push_back("a_v" + std::to_string(reg));
  std::string log;
  if (program->BuildShader(VertexShaderGlsl(code, outputs), fragment, attributes, &log)) {
    entry.program = std::move(program);
    ++m_programBuilds;
  } else {
    std::fprintf(stderr, "vek: a vertex shader program does not build: %s\n", log.c_str());
  }
  // Stored even without a program: a shader that failed is found as null next time and is neither
  // built nor logged again.
  m_shaderProgram = m_shaderPrograms.emplace(hash, std::move(entry))->second.program.get();
  return m_shaderProgram;
}

HRESULT GlBackend::DrawShader(const DeviceState& state, const DrawCall& call) {
  // The declaration takes the place of the FVF: it says which streams are read, how many bytes of
  // each, and where each input lies.
  const VertexDeclaration& declaration = state.shader->declaration;
  const UINT count = VertexCountOf(call.type, call.primitiveCount);
  const bool user = call.kind == DrawCall::Kind::PrimitiveUP || call.kind == DrawCall::Kind::IndexedPrimitiveUP;
  const bool indexed = call.kind == DrawCall::Kind::IndexedPrimitive || call.kind == DrawCall::Kind::IndexedPrimitiveUP;
  if (count == 0) return D3DERR_INVALIDCALL;

  struct Stream {
    GLuint buffer = 0;
    std::uintptr_t base = 0;
    GLsizei stride = 0;
  };
  std::array<Stream, kDeclarationStreams> streams{};
  UINT indexSize = 0;
  if (user) {
    // Vertices passed by pointer feed stream 0 alone. The other streams keep an empty source.
    streams[0] = Stream{0, reinterpret_cast<std::uintptr_t>(call.vertexData), static_cast<GLsizei>(call.vertexStride)};
    if (indexed) {
      indexSize = call.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
      const auto* data = static_cast<const BYTE*>(call.indexData);
      for (UINT i = 0; i < count; ++i) {
        const UINT index = IndexAt(data, indexSize, i);
        if (index < call.minIndex || index - call.minIndex >= call.numVertices) return D3DERR_INVALIDCALL;
      }
    }
  } else {
    // The fewest whole vertices any stream the declaration reads holds.
    ULONGLONG capacity = std::numeric_limits<ULONGLONG>::max();
    for (UINT s = 0; s < kDeclarationStreams; ++s) {
      if (!declaration.streamUsed[s]) continue;
      VertexBuffer* buffer = state.streams[s].buffer;
      const UINT stride = state.streams[s].stride;
      const GlBuffer* vertices = UploadBuffer(buffer->Id(), buffer->Bytes(), GL_ARRAY_BUFFER,
                                              (buffer->Usage() & D3DUSAGE_DYNAMIC) != 0, 0);
      if (vertices == nullptr) return D3D_OK;
      const UINT size = declaration.streamSize[s];
      // The stream with the fewest vertices sets the limit for all, since one index reads every
      // stream: streams of 40 and 25 vertices allow 25. What the draw needs later is copied into
      // `streams` at once, because the next upload may move the record.
      capacity = std::min<ULONGLONG>(capacity, vertices->size < size ? 0 : (vertices->size - size) / stride + 1);
      streams[s] = Stream{vertices->id, 0, static_cast<GLsizei>(stride)};
    }
    if (indexed) {
      IndexBuffer* buffer = state.indices;
      const GlBuffer* indices = UploadBuffer(buffer->Id(), buffer->Bytes(), GL_ELEMENT_ARRAY_BUFFER,
                                             (buffer->Usage() & D3DUSAGE_DYNAMIC) != 0, buffer->IndexSize());
      if (indices == nullptr) return D3D_OK;
      indexSize = indices->indexSize;
      const ULONGLONG first = state.baseVertexIndex;
      // As in Draw, the highest index of the whole buffer is tried first, and the draw's own range
      // is scanned if that one does not fit.
      if (first + indices->maxIndex >= capacity) {
        const ULONGLONG end = static_cast<ULONGLONG>(call.startIndex) + count;
        if (end * indices->indexSize > indices->indices.size() ||
            first + MaxIndex(indices->indices.data(), indices->indexSize, call.startIndex, count) >= capacity) {
          return D3DERR_INVALIDCALL;
        }
      }
      // Each stream moves by its own stride, so that index 0 names the base vertex in all of them.
      for (Stream& stream : streams) stream.base = static_cast<std::uintptr_t>(state.baseVertexIndex) * stream.stride;
    } else if (static_cast<ULONGLONG>(call.startVertex) + count > capacity) {
      return D3DERR_INVALIDCALL;
    }
  }

  for (int s = 0; s < kGlStages; ++s) {
    if (m_textured[s] != (state.textures[s] != nullptr)) {
      m_textured[s] = state.textures[s] != nullptr;
      m_keyDirty = true;
    }
  }
  GlProgram* program = ShaderProgram(state);
  if (program == nullptr) return D3DERR_DRIVERINTERNALERROR;
  UseProgram(program->Id());
  for (int group = 0; group < kUniformGroupCount; ++group) {
    if (!m_stale[group]) continue;
    ComputeUniforms(static_cast<UniformGroup>(group), state, &m_values);
    m_stale[group] = false;
  }
  program->Update(m_values, m_serials);
  // Constants travel apart from the uniform groups because they have a serial per register, so one
  // changed register need not count as a change of all.
  program->UpdateConstants(state.shaderConstants.data(), m_constantSerials, m_constantSerial);
  if (m_rasterDirty) ApplyRaster(state);
  for (int s = 0; s < m_shaderKey.stageCount; ++s) {
    if (m_shaderKey.stages[s].sampled) BindStageTexture(s, state);
  }
  // Locations are counted in the order of the declaration's elements, whatever registers they
  // feed. The attribute names ShaderProgram passes to the build have to stand in that same order.
  GLuint location = 0;
  for (const VertexElement& element : declaration.elements) {
    const Stream& stream = streams[element.stream];
    const std::uintptr_t pointer = stream.base + element.offset;
    switch (element.type) {
      // A colour is scaled to 0 to 1, while UBYTE4 keeps its values from 0 to 255, as the shorts
      // keep theirs.
      case D3DVSDT_D3DCOLOR: Attribute(location, stream.buffer, pointer, 4, GL_UNSIGNED_BYTE, GL_TRUE, stream.stride); break;
      case D3DVSDT_UBYTE4: Attribute(location, stream.buffer, pointer, 4, GL_UNSIGNED_BYTE, GL_FALSE, stream.stride); break;
      case D3DVSDT_SHORT2: Attribute(location, stream.buffer, pointer, 2, GL_SHORT, GL_FALSE, stream.stride); break;
      case D3DVSDT_SHORT4: Attribute(location, stream.buffer, pointer, 4, GL_SHORT, GL_FALSE, stream.stride); break;
      default:
        // The float types have consecutive numbers from D3DVSDT_FLOAT1 on, so D3DVSDT_FLOAT3 gives
        // 3 components.
        Attribute(location, stream.buffer, pointer, static_cast<GLint>(element.type - D3DVSDT_FLOAT1 + 1), GL_FLOAT,
                  GL_FALSE, stream.stride);
        break;
    }
    ++location;
  }
  for (; location < kGlMaxAttributes; ++location) DisableAttribute(location);
  Issue(call, count, indexSize);
  return D3D_OK;
}

// ---- frames ----

HRESULT GlBackend::Clear(const DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                         float z, DWORD stencil) {
  // A clear may come before BeginScene and still be the first act of a frame, so it may choose the
  // frame's way. Within a scene the choice has been made and the scope takes nothing.
  CallScope scope(*this, true);
  if (!scope || !m_ready) return D3DERR_INVALIDCALL;
  m_drawnDirect = m_direct;
  m_drawnSincePresent = true;
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    // glClear obeys the write masks the last draw left, so each buffer to be cleared has its mask
    // opened first.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_gl.colorMask = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    m_gl.clearColor = {static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                       static_cast<float>((color >> 8) & 0xFF) / 255.0f, static_cast<float>(color & 0xFF) / 255.0f,
                       static_cast<float>(color >> 24) / 255.0f};
    glClearColor(m_gl.clearColor[0], m_gl.clearColor[1], m_gl.clearColor[2], m_gl.clearColor[3]);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_ZBUFFER) && m_hasDepth) {
    glDepthMask(GL_TRUE);
    m_gl.depthMask = GL_TRUE;
    glClearDepth(m_gl.clearDepth = z);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_STENCIL) && m_hasDepth) {
    glStencilMask(m_gl.stencilWriteMask = 0xFF);
    glClearStencil(m_gl.clearStencil = static_cast<GLint>(stencil));
    mask |= GL_STENCIL_BUFFER_BIT;
  } else if ((mask & GL_DEPTH_BUFFER_BIT) && m_needs.stencilBits == 0) {
    // A stencil the device does not have (the window's drawable has one) is cleared with the
    // depth: a software renderer fills both at once but must keep one while it fills the other.
    glStencilMask(m_gl.stencilWriteMask = 0xFF);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  // The masks a clear opens are the device's own again at the next draw.
  m_rasterDirty = true;
  if (mask == 0) return D3D_OK;
  // A clear covers the viewport, or the parts of the rectangles inside it.
  const D3DVIEWPORT8& vp = state.viewport;
  const LONG left = static_cast<LONG>(vp.X);
  const LONG top = static_cast<LONG>(vp.Y);
  const LONG right = static_cast<LONG>(vp.X + vp.Width);
  const LONG bottom = static_cast<LONG>(vp.Y + vp.Height);
  const auto clearArea = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
    // Clips each rectangle to the viewport: with a viewport 640 wide, one from 600 to 700 clears
    // 600 to 640. What comes out empty is skipped, as a scissor of negative size is a GL error.
    x1 = std::max(x1, left);
    y1 = std::max(y1, top);
    x2 = std::min(x2, right);
    y2 = std::min(y2, bottom);
    if (x1 >= x2 || y1 >= y2) return;
    // A clear of the whole target goes without a scissor, which GL clears fastest; a frame in the
    // window's drawable clears all of it where the window lays the rest again.
    const bool whole = x1 == 0 && y1 == 0 && x2 == static_cast<LONG>(m_width) && y2 == static_cast<LONG>(m_height) &&
                       (!m_direct || m_context->ClearWholeDrawable());
    Enable(GL_SCISSOR_TEST, &m_gl.scissorTest, !whole);
    if (!whole) {
      m_gl.scissor = {TargetX(x1), TargetY(y1, y2 - y1), x2 - x1, y2 - y1};
      glScissor(m_gl.scissor[0], m_gl.scissor[1], m_gl.scissor[2], m_gl.scissor[3]);
    }
    glClear(mask);
  };
  if (count == 0) {
    clearArea(left, top, right, bottom);
  } else {
    for (DWORD i = 0; i < count; ++i) clearArea(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  // The scissor is left off for whoever uses the context next within this scene. ApplyRaster
  // switches it on again at the next draw if the frame goes into the window.
  Enable(GL_SCISSOR_TEST, &m_gl.scissorTest, false);
  return D3D_OK;
}

HRESULT GlBackend::BeginScene() {
  // Scenes do not nest. The context taken here stays current on this thread until EndScene, Reset
  // or the destructor lets it go, and this is what Draw relies on.
  if (m_sceneOpen) return D3DERR_INVALIDCALL;
  if (!Acquire(true)) return D3DERR_INVALIDCALL;
  m_sceneOpen = true;
  m_sceneThread = std::this_thread::get_id();
  return D3D_OK;
}

HRESULT GlBackend::EndScene() {
  if (!m_sceneOpen) return D3DERR_INVALIDCALL;
  // The context stays bound to the thread that began the scene; only that thread can let it go.
  if (m_sceneThread != std::this_thread::get_id()) return D3DERR_INVALIDCALL;
  Release();
  m_sceneOpen = false;
  return D3D_OK;
}

HRESULT GlBackend::Present(const RECT*, const RECT*, HWND) {
  CallScope scope(*this);
  if (!scope || !m_ready) return D3DERR_INVALIDCALL;
  // The next Clear or BeginScene may now choose the way again. Present itself takes the context
  // without starting a frame, so m_direct still describes the frame being shown.
  m_frameBegun = false;
  if (!m_context->HasWindow()) {
    // Off-screen, a presented frame is a finished one.
    glFinish();
    return D3D_OK;
  }
  using plat::screen::FrameSource;
  // Three cases: the last frame lies in the framebuffer; it was drawn into the drawable and is
  // new; or nothing was drawn since the last present, and the drawable still holds a frame already
  // shown. Only the second counts as a direct frame.
  const FrameSource source = !m_drawnDirect        ? FrameSource::Framebuffer
                             : m_drawnSincePresent ? FrameSource::Drawable
                                                   : FrameSource::ShownDrawable;
  m_drawnSincePresent = false;
  if (source == FrameSource::Drawable) ++m_directFrames;
  if (m_context->ShowFrame(m_framebuffer, m_width, m_height, source)) {
    // The target is bound again because a scene may still be open around this call, and its next
    // draw expects the binding m_gl describes.
    glBindFramebuffer(GL_FRAMEBUFFER, m_direct ? 0 : m_framebuffer);
    return D3D_OK;
  }
  int width = 0;
  int height = 0;
  m_context->WindowSize(&width, &height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The window's rows run from the bottom.
  const bool same = width == static_cast<int>(m_width) && height == static_cast<int>(m_height);
  // The destination runs from `height` to 0, which turns the rows over while copying. Equal sizes
  // are copied pixel for pixel, others are scaled with smoothing.
  glBlitFramebuffer(0, 0, static_cast<GLint>(m_width), static_cast<GLint>(m_height), 0, height, width, 0,
                    GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
  m_context->SwapWindow();
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  return D3D_OK;
}

HRESULT GlBackend::ReadBackBuffer(RgbaImage* image) {
  if (image == nullptr) return D3DERR_INVALIDCALL;
  CallScope scope(*this);
  if (!scope || !m_ready) return D3DERR_INVALIDCALL;
  RgbaImage read;
  read.width = m_width;
  read.height = m_height;
  // Four bytes per pixel: 640 by 480 takes 1228800. The image is filled locally and moved out at
  // the end, so the caller's one is untouched when the call is refused.
  read.pixels.resize(static_cast<std::size_t>(m_width) * m_height * 4);
  // Where the last frame went, not where the next one may go.
  if (m_drawnDirect) {
    // The frame as drawn, not as shown under the window's overlays; the drawable's rows run from
    // the bottom.
    m_context->RestoreDirectFrame();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(m_directLeft, m_directBottom, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), GL_RGBA,
                 GL_UNSIGNED_BYTE, read.pixels.data());
    const std::size_t row = static_cast<std::size_t>(m_width) * 4;
    // Swaps row y with row height - 1 - y up to the middle; the middle row of an odd height stays
    // where it is. The framebuffer below keeps its top row first and needs no such turn.
    for (UINT y = 0; y < m_height / 2; ++y)
      std::swap_ranges(read.pixels.begin() + static_cast<std::ptrdiff_t>(y * row),
                       read.pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                       read.pixels.begin() + static_cast<std::ptrdiff_t>((m_height - 1 - y) * row));
  } else {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glReadPixels(0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), GL_RGBA, GL_UNSIGNED_BYTE,
                 read.pixels.data());
  }
  *image = std::move(read);
  return D3D_OK;
}

}  // namespace

// Returns the function that makes backends for the chosen surface. It creates the context and
// nothing more; whether GL offers enough is found out in Initialize. Without a context the
// function logs the reason and returns null.
BackendFactory GlBackendFactory(GlSurface surface) {
  return [surface](const BackendParams& params) -> std::unique_ptr<Backend> {
    std::string error;
    // A window on screen lends its top-level window's context; otherwise the device has a window
    // of its own.
    HWND shown = params.presentation.hDeviceWindow != nullptr ? params.presentation.hDeviceWindow : params.focusWindow;
    std::unique_ptr<GlContext> context;
    // Three sources of a context: the screen window a Direct3D window belongs to, an SDL window
    // the size of the back buffer, or EGL without any surface. The second also serves when no
    // screen is open or no window was named.
    if (surface == GlSurface::Window && shown != nullptr && plat::screen::IsOpen()) {
      context = MakeScreenWindowContext(shown, &error);
    } else {
      context = surface == GlSurface::Window ? MakeSdlWindowContext(params.presentation.BackBufferWidth,
                                                                    params.presentation.BackBufferHeight, &error)
                                             : MakeEglSurfacelessContext(&error);
    }
    if (!context) {
      std::fprintf(stderr, "vek: no OpenGL context for the Direct3D device: %s\n", error.c_str());
      return nullptr;
    }
    return std::make_unique<GlBackend>(std::move(context));
  };
}

bool QueryGlDriverIdentity(GlDriverIdentity* identity) {
  {
    // An identity noted by an earlier device answers at once. The braces end the hold before GL is
    // asked, because NoteGlDriverIdentity takes the same lock.
    std::scoped_lock hold(g_identityLock);
    if (!g_identity.renderer.empty()) {
      *identity = g_identity;
      return true;
    }
  }
  std::string error;
  std::unique_ptr<GlContext> context = MakeEglSurfacelessContext(&error);
  // The temporary context lives for this one query. Without a context, or if it cannot be made
  // current, the caller gets false and `identity` stays as it was.
  if (!context || !context->MakeCurrent()) return false;
  NoteGlDriverIdentity();
  context->ReleaseCurrent();
  std::scoped_lock hold(g_identityLock);
  // The context may have been current and still have given no renderer name, in which case nothing
  // was noted.
  if (g_identity.renderer.empty()) return false;
  *identity = g_identity;
  return true;
}

bool GetGlBackendStats(IDirect3DDevice8* device, GlBackendStats* stats) {
  // The cast gives null when the device draws through some other backend, and the call then
  // reports false without writing to `stats`.
  auto* backend = dynamic_cast<GlBackend*>(GetBackend(device));
  if (backend == nullptr || stats == nullptr) return false;
  *stats = backend->Stats();
  return true;
}

}  // namespace plat::d3d8
