/*
 * Turns the calls a device makes on its backend into lines of text, one per call, and draws
 * nothing. State changes, scene calls and draws are formatted by the helpers at the top and
 * appended to m_log, which Log copies and TakeLog drains. Draw first copies the levels of the
 * bound textures into m_uploads when their version has changed, so an Upload line comes before the
 * draw that caused it. m_lock guards both the log and the uploads, and is held only for short
 * steps, never while a texture is being read. Every call that returns an HRESULT reports D3D_OK.
 */
#include "platform/d3d8/device_record.h"

#include <bit>
#include <cstdarg>
#include <cstdio>

#include "platform/d3d8/format.h"

namespace plat::d3d8 {
namespace {

// Declared apart from its definition because GCC does not accept this attribute on a function
// definition. With it the compiler checks each argument list against its format string, counting
// the format as argument 1 and the values from argument 2.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  // vsnprintf never writes past the buffer: a result longer than 511 characters is cut there and
  // still terminated. Text that may grow longer has to be joined from several calls, as
  // OnTransform does with its sixteen numbers.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

struct Named {
  DWORD value;
  const char* name;
};

// Searched by value, so the order of the rows has no effect on the result. A state without a row
// still gets logged, with its number in place of a name.
constexpr Named kRenderStates[] = {
    {D3DRS_ZENABLE, "D3DRS_ZENABLE"},
    {D3DRS_FILLMODE, "D3DRS_FILLMODE"},
    {D3DRS_SHADEMODE, "D3DRS_SHADEMODE"},
    {D3DRS_LINEPATTERN, "D3DRS_LINEPATTERN"},
    {D3DRS_ZWRITEENABLE, "D3DRS_ZWRITEENABLE"},
    {D3DRS_ALPHATESTENABLE, "D3DRS_ALPHATESTENABLE"},
    {D3DRS_LASTPIXEL, "D3DRS_LASTPIXEL"},
    {D3DRS_SRCBLEND, "D3DRS_SRCBLEND"},
    {D3DRS_DESTBLEND, "D3DRS_DESTBLEND"},
    {D3DRS_CULLMODE, "D3DRS_CULLMODE"},
    {D3DRS_ZFUNC, "D3DRS_ZFUNC"},
    {D3DRS_ALPHAREF, "D3DRS_ALPHAREF"},
    {D3DRS_ALPHAFUNC, "D3DRS_ALPHAFUNC"},
    {D3DRS_DITHERENABLE, "D3DRS_DITHERENABLE"},
    {D3DRS_ALPHABLENDENABLE, "D3DRS_ALPHABLENDENABLE"},
    {D3DRS_FOGENABLE, "D3DRS_FOGENABLE"},
    {D3DRS_SPECULARENABLE, "D3DRS_SPECULARENABLE"},
    {D3DRS_ZVISIBLE, "D3DRS_ZVISIBLE"},
    {D3DRS_FOGCOLOR, "D3DRS_FOGCOLOR"},
    {D3DRS_FOGTABLEMODE, "D3DRS_FOGTABLEMODE"},
    {D3DRS_FOGSTART, "D3DRS_FOGSTART"},
    {D3DRS_FOGEND, "D3DRS_FOGEND"},
    {D3DRS_FOGDENSITY, "D3DRS_FOGDENSITY"},
    {D3DRS_EDGEANTIALIAS, "D3DRS_EDGEANTIALIAS"},
    {D3DRS_ZBIAS, "D3DRS_ZBIAS"},
    {D3DRS_RANGEFOGENABLE, "D3DRS_RANGEFOGENABLE"},
    {D3DRS_STENCILENABLE, "D3DRS_STENCILENABLE"},
    {D3DRS_STENCILFAIL, "D3DRS_STENCILFAIL"},
    {D3DRS_STENCILZFAIL, "D3DRS_STENCILZFAIL"},
    {D3DRS_STENCILPASS, "D3DRS_STENCILPASS"},
    {D3DRS_STENCILFUNC, "D3DRS_STENCILFUNC"},
    {D3DRS_STENCILREF, "D3DRS_STENCILREF"},
    {D3DRS_STENCILMASK, "D3DRS_STENCILMASK"},
    {D3DRS_STENCILWRITEMASK, "D3DRS_STENCILWRITEMASK"},
    {D3DRS_TEXTUREFACTOR, "D3DRS_TEXTUREFACTOR"},
    {D3DRS_WRAP0, "D3DRS_WRAP0"},
    {D3DRS_WRAP1, "D3DRS_WRAP1"},
    {D3DRS_WRAP2, "D3DRS_WRAP2"},
    {D3DRS_WRAP3, "D3DRS_WRAP3"},
    {D3DRS_WRAP4, "D3DRS_WRAP4"},
    {D3DRS_WRAP5, "D3DRS_WRAP5"},
    {D3DRS_WRAP6, "D3DRS_WRAP6"},
    {D3DRS_WRAP7, "D3DRS_WRAP7"},
    {D3DRS_CLIPPING, "D3DRS_CLIPPING"},
    {D3DRS_LIGHTING, "D3DRS_LIGHTING"},
    {D3DRS_AMBIENT, "D3DRS_AMBIENT"},
    {D3DRS_FOGVERTEXMODE, "D3DRS_FOGVERTEXMODE"},
    {D3DRS_COLORVERTEX, "D3DRS_COLORVERTEX"},
    {D3DRS_LOCALVIEWER, "D3DRS_LOCALVIEWER"},
    {D3DRS_NORMALIZENORMALS, "D3DRS_NORMALIZENORMALS"},
    {D3DRS_DIFFUSEMATERIALSOURCE, "D3DRS_DIFFUSEMATERIALSOURCE"},
    {D3DRS_SPECULARMATERIALSOURCE, "D3DRS_SPECULARMATERIALSOURCE"},
    {D3DRS_AMBIENTMATERIALSOURCE, "D3DRS_AMBIENTMATERIALSOURCE"},
    {D3DRS_EMISSIVEMATERIALSOURCE, "D3DRS_EMISSIVEMATERIALSOURCE"},
    {D3DRS_VERTEXBLEND, "D3DRS_VERTEXBLEND"},
    {D3DRS_CLIPPLANEENABLE, "D3DRS_CLIPPLANEENABLE"},
    {D3DRS_SOFTWAREVERTEXPROCESSING, "D3DRS_SOFTWAREVERTEXPROCESSING"},
    {D3DRS_POINTSIZE, "D3DRS_POINTSIZE"},
    {D3DRS_POINTSIZE_MIN, "D3DRS_POINTSIZE_MIN"},
    {D3DRS_POINTSPRITEENABLE, "D3DRS_POINTSPRITEENABLE"},
    {D3DRS_POINTSCALEENABLE, "D3DRS_POINTSCALEENABLE"},
    {D3DRS_POINTSCALE_A, "D3DRS_POINTSCALE_A"},
    {D3DRS_POINTSCALE_B, "D3DRS_POINTSCALE_B"},
    {D3DRS_POINTSCALE_C, "D3DRS_POINTSCALE_C"},
    {D3DRS_MULTISAMPLEANTIALIAS, "D3DRS_MULTISAMPLEANTIALIAS"},
    {D3DRS_MULTISAMPLEMASK, "D3DRS_MULTISAMPLEMASK"},
    {D3DRS_PATCHEDGESTYLE, "D3DRS_PATCHEDGESTYLE"},
    {D3DRS_PATCHSEGMENTS, "D3DRS_PATCHSEGMENTS"},
    {D3DRS_DEBUGMONITORTOKEN, "D3DRS_DEBUGMONITORTOKEN"},
    {D3DRS_POINTSIZE_MAX, "D3DRS_POINTSIZE_MAX"},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, "D3DRS_INDEXEDVERTEXBLENDENABLE"},
    {D3DRS_COLORWRITEENABLE, "D3DRS_COLORWRITEENABLE"},
    {D3DRS_TWEENFACTOR, "D3DRS_TWEENFACTOR"},
    {D3DRS_BLENDOP, "D3DRS_BLENDOP"},
    {D3DRS_POSITIONORDER, "D3DRS_POSITIONORDER"},
    {D3DRS_NORMALORDER, "D3DRS_NORMALORDER"},
};

constexpr Named kStageStates[] = {
    {D3DTSS_COLOROP, "D3DTSS_COLOROP"},
    {D3DTSS_COLORARG1, "D3DTSS_COLORARG1"},
    {D3DTSS_COLORARG2, "D3DTSS_COLORARG2"},
    {D3DTSS_ALPHAOP, "D3DTSS_ALPHAOP"},
    {D3DTSS_ALPHAARG1, "D3DTSS_ALPHAARG1"},
    {D3DTSS_ALPHAARG2, "D3DTSS_ALPHAARG2"},
    {D3DTSS_BUMPENVMAT00, "D3DTSS_BUMPENVMAT00"},
    {D3DTSS_BUMPENVMAT01, "D3DTSS_BUMPENVMAT01"},
    {D3DTSS_BUMPENVMAT10, "D3DTSS_BUMPENVMAT10"},
    {D3DTSS_BUMPENVMAT11, "D3DTSS_BUMPENVMAT11"},
    {D3DTSS_TEXCOORDINDEX, "D3DTSS_TEXCOORDINDEX"},
    {D3DTSS_ADDRESSU, "D3DTSS_ADDRESSU"},
    {D3DTSS_ADDRESSV, "D3DTSS_ADDRESSV"},
    {D3DTSS_BORDERCOLOR, "D3DTSS_BORDERCOLOR"},
    {D3DTSS_MAGFILTER, "D3DTSS_MAGFILTER"},
    {D3DTSS_MINFILTER, "D3DTSS_MINFILTER"},
    {D3DTSS_MIPFILTER, "D3DTSS_MIPFILTER"},
    {D3DTSS_MIPMAPLODBIAS, "D3DTSS_MIPMAPLODBIAS"},
    {D3DTSS_MAXMIPLEVEL, "D3DTSS_MAXMIPLEVEL"},
    {D3DTSS_MAXANISOTROPY, "D3DTSS_MAXANISOTROPY"},
    {D3DTSS_BUMPENVLSCALE, "D3DTSS_BUMPENVLSCALE"},
    {D3DTSS_BUMPENVLOFFSET, "D3DTSS_BUMPENVLOFFSET"},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "D3DTSS_TEXTURETRANSFORMFLAGS"},
    {D3DTSS_ADDRESSW, "D3DTSS_ADDRESSW"},
    {D3DTSS_COLORARG0, "D3DTSS_COLORARG0"},
    {D3DTSS_ALPHAARG0, "D3DTSS_ALPHAARG0"},
    {D3DTSS_RESULTARG, "D3DTSS_RESULTARG"},
};

constexpr Named kPrimitives[] = {
    {D3DPT_POINTLIST, "D3DPT_POINTLIST"},       {D3DPT_LINELIST, "D3DPT_LINELIST"},
    {D3DPT_LINESTRIP, "D3DPT_LINESTRIP"},       {D3DPT_TRIANGLELIST, "D3DPT_TRIANGLELIST"},
    {D3DPT_TRIANGLESTRIP, "D3DPT_TRIANGLESTRIP"}, {D3DPT_TRIANGLEFAN, "D3DPT_TRIANGLEFAN"},
};

// N is deduced from the array, so one function serves all three tables. The search is linear and
// the first match wins; a value that no row holds comes back as decimal text, so an unknown state
// 999 prints as 999.
template <std::size_t N>
std::string NameOf(const Named (&table)[N], DWORD value) {
  for (const Named& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return std::to_string(value);
}

// States that hold a float in their 32 bits print as floats.
bool IsFloatRenderState(D3DRENDERSTATETYPE state) {
  // SetRenderState passes every value as a DWORD, so nothing in the value itself tells a float
  // from an integer; only the state does. A float state left out here would print as its raw bits.
  switch (state) {
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_PATCHSEGMENTS:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_TWEENFACTOR: return true;
    default: return false;
  }
}

// The range test relies on the four bump matrix entries having consecutive values in the Direct3D
// enumeration, 00, 01, 10 and 11.
bool IsFloatStageState(D3DTEXTURESTAGESTATETYPE type) {
  return (type >= D3DTSS_BUMPENVMAT00 && type <= D3DTSS_BUMPENVMAT11) || type == D3DTSS_MIPMAPLODBIAS ||
         type == D3DTSS_BUMPENVLSCALE || type == D3DTSS_BUMPENVLOFFSET;
}

// Small values are counts and enumerations; large ones are colours and masks, easier read in hex.
std::string Value(DWORD value, bool isFloat) {
  // bit_cast reinterprets the 32 bits and does not convert the number: 0x3F800000 prints as 1f,
  // where a numeric conversion would give 1.06535e+09f. The trailing f sets floats apart from
  // integers in the log.
  if (isFloat) return Printf("%gf", static_cast<double>(std::bit_cast<float>(value)));
  // The switch to hex comes at 65536: 65535 prints in decimal, 65536 as 0x00010000. Eight digits
  // keep the leading zeros, so the alpha byte of a colour is visible even when it is zero.
  return value < 0x10000 ? std::to_string(value) : Printf("0x%08X", value);
}

std::string TransformName(D3DTRANSFORMSTATETYPE type) {
  if (type == D3DTS_VIEW) return "D3DTS_VIEW";
  if (type == D3DTS_PROJECTION) return "D3DTS_PROJECTION";
  // The texture transforms are consecutive from D3DTS_TEXTURE0, which is 16, so type 18 prints as
  // D3DTS_TEXTURE2.
  if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7) return Printf("D3DTS_TEXTURE%u", type - D3DTS_TEXTURE0);
  // World matrix 0 goes by its short name; the others follow it by index, so type 259 is 256 + 3
  // and prints as D3DTS_WORLDMATRIX(3).
  if (type == D3DTS_WORLD) return "D3DTS_WORLD";
  return Printf("D3DTS_WORLDMATRIX(%u)", type - D3DTS_WORLD);
}

// Components print as red, green, blue, alpha, unlike the packed D3DCOLOR in a Clear line, whose
// hex digits start with alpha. %g keeps six significant digits, so values that differ beyond them
// give the same text.
std::string Colour(const D3DCOLORVALUE& c) {
  return Printf("{%g,%g,%g,%g}", static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b),
                static_cast<double>(c.a));
}

std::string Vector(const D3DVECTOR& v) {
  return Printf("{%g,%g,%g}", static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
}

// Setting, uploading and unbinding lines share this form, so a texture's SetTexture and Upload
// lines can be matched by their number.
std::string ResourceName(ResourceId id) { return "#" + std::to_string(id); }

}  // namespace

std::vector<std::string> RecordingBackend::Log() const {
  std::scoped_lock lock(m_lock);
  return m_log;
}

// Swapping under the lock takes the lines and empties the log in one step. A line added from
// another thread lands either in this result or in the next one, and is neither lost nor returned
// twice.
std::vector<std::string> RecordingBackend::TakeLog() {
  std::scoped_lock lock(m_lock);
  std::vector<std::string> log;
  log.swap(m_log);
  return log;
}

// Gives a copy of the level as the last completed upload left it, which may be older than the
// texture's present content. Returns false and leaves *bytes untouched when the texture has no
// upload or the level is past its last one.
bool RecordingBackend::UploadedLevel(ResourceId texture, UINT level, std::vector<BYTE>* bytes) const {
  std::scoped_lock lock(m_lock);
  const auto upload = m_uploads.find(texture);
  if (upload == m_uploads.end() || level >= upload->second.levels.size()) return false;
  *bytes = upload->second.levels[level];
  return true;
}

// Takes m_lock itself, so it must not be called by code that already holds it.
void RecordingBackend::Add(std::string line) {
  std::scoped_lock lock(m_lock);
  m_log.push_back(std::move(line));
}

// Writes no line, so the log begins with the first call after the device's creation.
HRESULT RecordingBackend::Initialize(const D3DPRESENT_PARAMETERS&, const DeviceState&) { return D3D_OK; }

// Leaves the log and the stored uploads in place: a texture with an unchanged version is not
// uploaded again after a reset.
HRESULT RecordingBackend::Reset(const D3DPRESENT_PARAMETERS& presentation, const DeviceState&) {
  Add(Printf("Reset(%ux%u %s %s)", presentation.BackBufferWidth, presentation.BackBufferHeight,
             FormatName(presentation.BackBufferFormat), presentation.Windowed ? "windowed" : "fullscreen"));
  return D3D_OK;
}

void RecordingBackend::OnRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  Add("SetRenderState(" + NameOf(kRenderStates, state) + ", " + Value(value, IsFloatRenderState(state)) + ")");
}

void RecordingBackend::OnTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  Add("SetTextureStageState(" + std::to_string(stage) + ", " + NameOf(kStageStates, type) + ", " +
      Value(value, IsFloatStageState(type)) + ")");
}

void RecordingBackend::OnTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix) {
  std::string line = "SetTransform(" + TransformName(type) + ", {";
  for (int i = 0; i < 16; ++i) {
    // The separator depends on the position: none before the first number, a bar before each new
    // row (i = 4, 8, 12), a comma elsewhere. Identity prints as {1,0,0,0 | 0,1,0,0 | 0,0,1,0 |
    // 0,0,0,1}.
    line += Printf(i == 0 ? "%g" : (i % 4 == 0 ? " | %g" : ",%g"), static_cast<double>(matrix.m[i / 4][i % 4]));
  }
  Add(line + "})");
}

void RecordingBackend::OnViewport(const D3DVIEWPORT8& viewport) {
  Add(Printf("SetViewport(%u, %u, %u, %u, %g, %g)", viewport.X, viewport.Y, viewport.Width, viewport.Height,
             static_cast<double>(viewport.MinZ), static_cast<double>(viewport.MaxZ)));
}

void RecordingBackend::OnMaterial(const D3DMATERIAL8& material) {
  Add("SetMaterial(diffuse " + Colour(material.Diffuse) + " ambient " + Colour(material.Ambient) + " specular " +
      Colour(material.Specular) + " emissive " + Colour(material.Emissive) +
      Printf(" power %g)", static_cast<double>(material.Power)));
}

// Only the type, diffuse colour, position, direction and range are written, so two lights that
// differ in specular, ambient, attenuation or cone angles give the same line.
void RecordingBackend::OnLight(DWORD index, const D3DLIGHT8& light) {
  Add(Printf("SetLight(%u, type %u diffuse ", index, light.Type) + Colour(light.Diffuse) + " position " +
      Vector(light.Position) + " direction " + Vector(light.Direction) +
      Printf(" range %g)", static_cast<double>(light.Range)));
}

void RecordingBackend::OnLightEnable(DWORD index, bool enabled) {
  Add(Printf("LightEnable(%u, %d)", index, enabled ? 1 : 0));
}

void RecordingBackend::OnTexture(DWORD stage, Texture* texture) {
  Add("SetTexture(" + std::to_string(stage) + ", " + (texture != nullptr ? ResourceName(texture->Id()) : "null") +
      ")");
}

// Hex because a vertex format is a set of flags: position, diffuse and one coordinate set, 0x002 +
// 0x040 + 0x100, print as 0x142.
void RecordingBackend::OnVertexShader(DWORD fvf) { Add(Printf("SetVertexShader(0x%X)", fvf)); }

// Records which registers were set, not their contents, which this call does not receive.
void RecordingBackend::OnVertexShaderConstant(DWORD reg, DWORD count) {
  Add(Printf("SetVertexShaderConstant(%u, %u)", reg, count));
}

void RecordingBackend::OnStreamSource(UINT stream, VertexBuffer* buffer, UINT stride) {
  Add("SetStreamSource(" + std::to_string(stream) + ", " + (buffer != nullptr ? ResourceName(buffer->Id()) : "null") +
      ", " + std::to_string(stride) + ")");
}

void RecordingBackend::OnIndices(IndexBuffer* buffer, UINT baseVertexIndex) {
  Add("SetIndices(" + (buffer != nullptr ? ResourceName(buffer->Id()) : std::string("null")) + ", " +
      std::to_string(baseVertexIndex) + ")");
}

// The line gives the number of rectangles but not their coordinates.
HRESULT RecordingBackend::Clear(const DeviceState&, DWORD count, const D3DRECT*, DWORD flags, D3DCOLOR color,
                                float z, DWORD stencil) {
  Add(Printf("Clear(%u, 0x%X, 0x%08X, %g, %u)", count, flags, color, static_cast<double>(z), stencil));
  return D3D_OK;
}

HRESULT RecordingBackend::BeginScene() {
  Add("BeginScene()");
  return D3D_OK;
}

HRESULT RecordingBackend::EndScene() {
  Add("EndScene()");
  return D3D_OK;
}

// Works in three steps: compare versions under the lock, copy the levels without it, store the
// result under it again. Either all levels are replaced or none is.
void RecordingBackend::UploadIfChanged(const Texture& texture) {
  // Read before the levels. If the version moves on during the copying, the entry keeps the older
  // number, and the next draw sees a difference and copies again.
  const std::uint64_t version = texture.Version();
  {
    std::scoped_lock lock(m_lock);
    const auto upload = m_uploads.find(texture.Id());
    // A texture bound to two stages therefore gives one Upload line per version: the second stage
    // finds the entry the first has just stored.
    if (upload != m_uploads.end() && upload->second.version == version) return;
  }
  Upload fresh;
  fresh.version = version;
  for (UINT level = 0; level < texture.Pixels().LevelCount(); ++level) {
    std::vector<BYTE> bytes;
    const bool read = texture.ReadLevel(level, [&](const LevelView& view) {
      // Copies whole rows, including any padding the pitch contains. The cast widens the pitch
      // before the multiplication, so the size is computed in size_t.
      bytes.assign(view.bits, view.bits + static_cast<std::size_t>(view.pitch) * view.rows);
    });
    // A level still being written keeps the old copy until a later draw finds it unlocked.
    if (!read) return;
    // Levels are appended in order from 0, so an index in this vector is the level number
    // UploadedLevel looks up.
    fresh.levels.push_back(std::move(bytes));
  }
  // The entry and its log line are written under one lock, so no reader sees one without the
  // other. The line is pushed directly because Add would take m_lock a second time.
  std::scoped_lock lock(m_lock);
  m_uploads[texture.Id()] = std::move(fresh);
  m_log.push_back("Upload(" + ResourceName(texture.Id()) + ")");
}

// Uploads happen here and not in OnTexture, so a texture that is bound but never drawn with leaves
// no Upload line, and several changes between two draws cost one upload.
HRESULT RecordingBackend::Draw(const DeviceState& state, const DrawCall& call) {
  for (const Texture* texture : state.textures) {
    if (texture != nullptr) UploadIfChanged(*texture);
  }
  const std::string type = NameOf(kPrimitives, call.type);
  switch (call.kind) {
    case DrawCall::Kind::Primitive:
      Add(Printf("DrawPrimitive(%s, %u, %u)", type.c_str(), call.startVertex, call.primitiveCount));
      break;
    // The base vertex index is not part of this line; it stands in the latest SetIndices line.
    case DrawCall::Kind::IndexedPrimitive:
      Add(Printf("DrawIndexedPrimitive(%s, %u, %u, %u, %u)", type.c_str(), call.minIndex, call.numVertices,
                 call.startIndex, call.primitiveCount));
      break;
    // The two UP forms carry their vertices with the call, so their lines add the stride, which
    // for the other forms is in SetStreamSource. The vertex data itself is not logged.
    case DrawCall::Kind::PrimitiveUP:
      Add(Printf("DrawPrimitiveUP(%s, %u, %u)", type.c_str(), call.primitiveCount, call.vertexStride));
      break;
    case DrawCall::Kind::IndexedPrimitiveUP:
      Add(Printf("DrawIndexedPrimitiveUP(%s, %u, %u, %u, %s, %u)", type.c_str(), call.minIndex, call.numVertices,
                 call.primitiveCount, FormatName(call.indexFormat), call.vertexStride));
      break;
  }
  return D3D_OK;
}

HRESULT RecordingBackend::Present(const RECT*, const RECT*, HWND) {
  Add("Present()");
  return D3D_OK;
}

// Drops the stored levels without a log line; an id that was never uploaded is ignored. Afterwards
// UploadedLevel returns false for the id, and a later texture with the same id cannot be mistaken
// for an already uploaded one.
void RecordingBackend::OnResourceDestroyed(ResourceId id) {
  std::scoped_lock lock(m_lock);
  m_uploads.erase(id);
}

}  // namespace plat::d3d8
