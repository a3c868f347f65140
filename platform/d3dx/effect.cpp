/*
 * Turns effect text into an object that sets up a device for drawing in passes and puts the device
 * back afterwards. D3DXCreateEffect parses the text into a model, wraps it in an Effect and makes
 * at once the shaders that carry their own declaration; the file variants end in the same
 * function. Parameter values stay inside the effect until Pass sends them to the device. A draw
 * goes Begin, then Pass for each pass wanted, then End: Begin records the states, textures and
 * shader of the chosen technique, Pass changes them, End restores them. The slots tie these three
 * together, since they hold each state's saved and current value.
 */
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/d3d8/vertex_shader.h"
#include "platform/d3dx/d3dx8effect.h"
#include "platform/d3dx/d3dx8tex.h"
#include "platform/d3dx/effect_parse.h"
#include "platform/fs/fs.h"

namespace plat::d3dx {
namespace {

// The declaration of a vertex format, as the effect feeds a shader without its own: position
// v0, blend weights skipped, normal v3, point size v4, diffuse v5, specular v6, sets v7...
bool DeclarationOfFvf(DWORD fvf, std::vector<DWORD>* tokens) {
  // Tokens follow the order in which a vertex of this format lies in memory. Format 0x112
  // (position, normal, one texture set) gives stream 0, v0 as three floats, v3 as three floats and
  // v7 as two. The end token is left to MakeShader.
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  // A format without a position, 0 included, or with already transformed vertices cannot feed a
  // vertex shader. ShaderOf turns this false into D3DERR_INVALIDCALL.
  if (position == 0 || position == D3DFVF_XYZRHW) return false;
  tokens->push_back(D3DVSD_STREAM(0));
  tokens->push_back(D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3));
  if (position != D3DFVF_XYZ) tokens->push_back(D3DVSD_SKIP((position - D3DFVF_XYZ) / 2));
  if (fvf & D3DFVF_NORMAL) tokens->push_back(D3DVSD_REG(D3DVSDE_NORMAL, D3DVSDT_FLOAT3));
  if (fvf & D3DFVF_PSIZE) tokens->push_back(D3DVSD_REG(D3DVSDE_PSIZE, D3DVSDT_FLOAT1));
  if (fvf & D3DFVF_DIFFUSE) tokens->push_back(D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR));
  if (fvf & D3DFVF_SPECULAR) tokens->push_back(D3DVSD_REG(D3DVSDE_SPECULAR, D3DVSDT_D3DCOLOR));
  const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  for (DWORD i = 0; i < sets; ++i) {
    // The format keeps two bits per texture set from bit 16 up, and their codes are not in order
    // of size: 0 means two floats, 1 three, 2 four, 3 one. With bit 18 set and bit 19 clear, set 1
    // reads code 1 and becomes three floats in v8.
    static constexpr DWORD kTypes[4] = {D3DVSDT_FLOAT2, D3DVSDT_FLOAT3, D3DVSDT_FLOAT4, D3DVSDT_FLOAT1};
    tokens->push_back(D3DVSD_REG(D3DVSDE_TEXCOORD0 + i, kTypes[(fvf >> (16 + 2 * i)) & 3]));
  }
  return true;
}

class Effect final : public ID3DXEffect {
public:
  // Holds a reference on the device for the effect's whole life. Values start as zeros and
  // textures as null, so Pass can index both by parameter even when nothing was set.
  Effect(IDirect3DDevice8* device, EffectModel model) : m_device(device), m_model(std::move(model)) {
    m_device->AddRef();
    m_values.resize(m_model.parameters.size());
    m_textures.resize(m_model.parameters.size(), nullptr);
    m_shaders.resize(m_model.techniques.size());
    for (std::size_t t = 0; t < m_model.techniques.size(); ++t) m_shaders[t].resize(m_model.techniques[t].passes.size());
    // Works out, once per technique, which states and texture stages its passes touch, so that
    // Begin, Pass and End need no searching while drawing.
    for (const EffectTechnique& technique : m_model.techniques) {
      std::vector<Slot> slots;
      std::vector<std::vector<std::size_t>> passSlots;
      std::set<DWORD> stages;
      for (const EffectPass& pass : technique.passes) {
        std::vector<std::size_t> slotOf;
        for (const EffectState& state : pass.states) {
          std::size_t i = 0;
          // A state named by several passes gets one slot, so its current value carries over from
          // pass to pass. If pass 0 sets A and B and pass 1 sets B and C, the slots are A, B, C
          // and the passes hold {0, 1} and {1, 2}.
          while (i < slots.size() && !(slots[i].stage == state.stage && slots[i].stageIndex == state.stageIndex &&
                                       slots[i].type == state.type)) {
            ++i;
          }
          if (i == slots.size()) slots.push_back(Slot{state.stage, state.stageIndex, state.type});
          slotOf.push_back(i);
        }
        passSlots.push_back(std::move(slotOf));
        // The set drops repeats, so Begin saves each stage once and End restores and releases it
        // once.
        for (const EffectTexture& texture : pass.textures) stages.insert(texture.stage);
      }
      m_slots.push_back(std::move(slots));
      m_passSlots.push_back(std::move(passSlots));
      m_textureStages.emplace_back(stages.begin(), stages.end());
    }
  }

  // The shaders go first because deleting them needs the device, whose reference is given up last.
  ~Effect() {
    for (auto& technique : m_shaders) {
      for (auto& pass : technique) {
        for (const auto& [fvf, handle] : pass) (void)m_device->DeleteVertexShader(handle);
      }
    }
    for (IDirect3DBaseTexture8* texture : m_textures) {
      if (texture != nullptr) texture->Release();
    }
    m_device->Release();
  }

  // Makes the shaders that bring their own declaration, so their mistakes show at creation.
  HRESULT CreateDeclaredShaders(std::vector<std::string>* errors) {
    for (std::size_t t = 0; t < m_model.techniques.size(); ++t) {
      for (std::size_t p = 0; p < m_model.techniques[t].passes.size(); ++p) {
        const EffectShader& shader = m_model.techniques[t].passes[p].shader;
        if (!shader.present) continue;
        // Without its own declaration a shader is made per vertex format at Pass.
        if (!shader.declared) continue;
        DWORD handle = 0;
        const HRESULT hr = MakeShader(shader, shader.declaration, &handle);
        if (FAILED(hr)) {
          errors->push_back("effect: technique " + std::to_string(t) + " pass " + std::to_string(p) +
                            ": the device refuses the vertex shader");
          return D3DXERR_INVALIDDATA;
        }
        // Key 0 marks a declared shader, and ShaderOf reads it back from there. It cannot clash
        // with a vertex format, as DeclarationOfFvf refuses 0. Handles stored before a later
        // failure are deleted by the destructor.
        m_shaders[t][p][0] = handle;
      }
    }
    return D3D_OK;
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3DXEffect) {
      AddRef();
      *object = static_cast<ID3DXEffect*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
  ULONG Release() override {
    // fetch_sub returns the count before the subtraction, hence the extra 1. Only the caller that
    // brings it to 0 deletes the object.
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetDevice(IDirect3DDevice8** device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
  }

  HRESULT GetDesc(D3DXEFFECT_DESC* desc) override {
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    desc->Parameters = static_cast<UINT>(m_model.parameters.size());
    desc->Techniques = static_cast<UINT>(m_model.techniques.size());
    return D3D_OK;
  }

  HRESULT GetParameterDesc(LPCSTR name, D3DXPARAMETER_DESC* desc) override {
    if (name == nullptr || desc == nullptr) return D3DERR_INVALIDCALL;
    const std::size_t index = IndexOf(name);
    if (index == m_model.parameters.size()) return D3DERR_INVALIDCALL;
    const EffectParameter& p = m_model.parameters[index];
    // Both strings point into the effect's own model, so they are valid only while the effect
    // lives.
    desc->Name = p.name.c_str();
    desc->Semantic = p.semantic.c_str();
    desc->Type = p.type;
    // Identifiers are the index plus one, which leaves 0 as never valid. The first parameter has
    // identifier 1 and its value sits in m_values[0].
    desc->Identifier = static_cast<DWORD>(index + 1);
    return D3D_OK;
  }

  BOOL IsParameterUsed(LPCSTR name) override {
    if (name == nullptr) return FALSE;
    const std::size_t index = IndexOf(name);
    if (index == m_model.parameters.size()) return FALSE;
    // Looks only at the technique now selected, so the answer can change after SetTechnique.
    for (const EffectPass& pass : m_model.techniques[m_technique].passes) {
      for (const EffectTexture& texture : pass.textures) {
        if (texture.parameter == index) return TRUE;
      }
      for (const EffectConstant& constant : pass.constants) {
        // A literal constant carries its own value, so its parameter index must not be compared.
        if (!constant.literal && constant.parameter == index) return TRUE;
      }
    }
    return FALSE;
  }

  HRESULT SetTechnique(UINT technique) override {
    // Refused between Begin and End: End restores the slots of m_technique, and a switch in
    // between would make it restore another technique's states.
    if (technique >= m_model.techniques.size() || m_begun) return D3DERR_INVALIDCALL;
    m_technique = technique;
    return D3D_OK;
  }

  UINT GetTechnique() override { return static_cast<UINT>(m_technique); }

  HRESULT Validate() override {
    D3DCAPS8 caps;
    if (FAILED(m_device->GetDeviceCaps(&caps))) return E_FAIL;
    for (const EffectPass& pass : m_model.techniques[m_technique].passes) {
      for (const EffectState& state : pass.states) {
        // Stage indices start at 0, so with 8 blend stages index 7 passes and 8 fails. Render
        // states have no stage and skip the test.
        if (state.stage && state.stageIndex >= caps.MaxTextureBlendStages) return E_FAIL;
      }
      for (const EffectTexture& texture : pass.textures) {
        if (texture.stage >= caps.MaxSimultaneousTextures) return E_FAIL;
      }
      if (pass.shader.present && caps.VertexShaderVersion < D3DVS_VERSION(1, 1)) return E_FAIL;
    }
    return D3D_OK;
  }

  HRESULT SetMatrix(DWORD identifier, const D3DXMATRIX* matrix) override {
    if (matrix == nullptr || !Has(identifier, D3DXPT_MATRIX)) return D3DERR_INVALIDCALL;
    // Kept in the caller's row order; LoadConstant transposes it. The device sees the new matrix
    // at the next Pass that uses it, not here.
    std::memcpy(m_values[identifier - 1].data(), matrix->m, sizeof(float) * 16);
    return D3D_OK;
  }

  HRESULT SetVector(DWORD identifier, const D3DXVECTOR4* vector) override {
    if (vector == nullptr || !(Has(identifier, D3DXPT_VECTOR) || Has(identifier, D3DXPT_FLOAT))) {
      return D3DERR_INVALIDCALL;
    }
    auto& value = m_values[identifier - 1];
    if (m_model.parameters[identifier - 1].type == D3DXPT_FLOAT) {
      // The braces fill the other 15 floats with zero, so the shader register receives (x, 0, 0,
      // 0).
      value = {vector->x};
    } else {
      value = {vector->x, vector->y, vector->z, vector->w};
    }
    return D3D_OK;
  }

  HRESULT SetTexture(DWORD identifier, IDirect3DBaseTexture8* texture) override {
    if (!Has(identifier, D3DXPT_TEXTURE)) return D3DERR_INVALIDCALL;
    // The new reference is taken before the old one is dropped, so setting the same texture again
    // cannot destroy it in between. Null clears the parameter.
    if (texture != nullptr) texture->AddRef();
    if (m_textures[identifier - 1] != nullptr) m_textures[identifier - 1]->Release();
    m_textures[identifier - 1] = texture;
    return D3D_OK;
  }

  HRESULT Begin(UINT* passes, DWORD) override {
    if (passes == nullptr || m_begun) return D3DERR_INVALIDCALL;
    // Everything the passes change, as it stands now. The lists keep their room from draw to
    // draw: an object drawn through an effect costs no allocation.
    std::vector<Slot>& slots = m_slots[m_technique];
    for (Slot& slot : slots) {
      const HRESULT hr = slot.stage ? m_device->GetTextureStageState(slot.stageIndex,
                                                                      static_cast<D3DTEXTURESTAGESTATETYPE>(slot.type),
                                                                      &slot.saved)
                                    : m_device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(slot.type), &slot.saved);
      // A state that could not be read has no value to compare with or go back to: Pass then sets
      // it every time and End leaves it alone.
      slot.known = SUCCEEDED(hr);
      slot.current = slot.saved;
    }
    m_saved.textures.clear();
    for (DWORD stage : m_textureStages[m_technique]) {
      IDirect3DBaseTexture8* texture = nullptr;
      // GetTexture adds a reference, which the list holds until End. An empty stage is recorded as
      // null, so End empties it again.
      if (SUCCEEDED(m_device->GetTexture(stage, &texture))) m_saved.textures.push_back({stage, texture});
    }
    // Cleared first so that a failed read leaves 0, which End takes as nothing to restore.
    m_saved.vertexShader = 0;
    (void)m_device->GetVertexShader(&m_saved.vertexShader);
    m_begun = true;
    *passes = static_cast<UINT>(m_model.techniques[m_technique].passes.size());
    return D3D_OK;
  }

  HRESULT Pass(UINT index) override {
    // After a failure further down, the effect is still begun, and End must be called to undo what
    // was already applied.
    if (!m_begun || index >= m_model.techniques[m_technique].passes.size()) return D3DERR_INVALIDCALL;
    const EffectPass& pass = m_model.techniques[m_technique].passes[index];
    std::vector<Slot>& slots = m_slots[m_technique];
    const std::vector<std::size_t>& slotOf = m_passSlots[m_technique][index];
    for (std::size_t i = 0; i < pass.states.size(); ++i) {
      const EffectState& state = pass.states[i];
      // The comparison trusts the slot, so until End these states may change only through Apply.
      // With 1 on the device, a pass asking for 1 makes no call; one asking for 5 does, and End
      // then sets 1 again.
      Slot& slot = slots[slotOf[i]];
      // A state already at its value is left alone.
      if (slot.known && slot.current == state.value) continue;
      if (const HRESULT hr = Apply(slot, state.value); FAILED(hr)) return hr;
    }
    for (const EffectTexture& texture : pass.textures) {
      // A parameter with no texture set passes null, which empties the stage.
      if (const HRESULT hr = m_device->SetTexture(texture.stage, m_textures[texture.parameter]); FAILED(hr)) return hr;
    }
    // Begin does not save constant registers, so these values remain on the device after End.
    for (const EffectConstant& constant : pass.constants) {
      if (const HRESULT hr = LoadConstant(constant); FAILED(hr)) return hr;
    }
    // A pass without a shader keeps the one in use, which may be that of an earlier pass.
    if (pass.shader.present) {
      DWORD handle = 0;
      if (const HRESULT hr = ShaderOf(index, &handle); FAILED(hr)) return hr;
      if (const HRESULT hr = m_device->SetVertexShader(handle); FAILED(hr)) return hr;
    }
    return D3D_OK;
  }

  HRESULT End() override {
    if (!m_begun) return D3DERR_INVALIDCALL;
    for (Slot& slot : m_slots[m_technique]) {
      // Only states whose value now differs from the saved one cost a device call.
      if (slot.known && slot.current != slot.saved) (void)Apply(slot, slot.saved);
    }
    // The reference taken in Begin keeps each texture alive until it is bound again, so the
    // release has to come after SetTexture.
    for (const auto& [stage, texture] : m_saved.textures) {
      (void)m_device->SetTexture(stage, texture);
      if (texture != nullptr) texture->Release();
    }
    // A format code or a shader that still exists; 0 (none yet) stays as the passes left it.
    if (m_saved.vertexShader != 0) (void)m_device->SetVertexShader(m_saved.vertexShader);
    // Clearing drops the entries, whose references are already released, but keeps the memory for
    // the next Begin.
    m_saved.textures.clear();
    m_begun = false;
    return D3D_OK;
  }

private:
  // A state the passes of a technique change: its value before Begin and now.
  struct Slot {
    // Chooses which numbering `type` belongs to: texture stage states when true, render states
    // when false. Lookups must compare it along with the type.
    bool stage = false;
    DWORD stageIndex = 0;
    DWORD type = 0;
    DWORD saved = 0;
    DWORD current = 0;
    bool known = false;
  };

  struct Saved {
    // Stage and texture pairs; each texture that is not null carries a reference owed to End.
    std::vector<std::pair<DWORD, IDirect3DBaseTexture8*>> textures;
    DWORD vertexShader = 0;
  };

  HRESULT Apply(Slot& slot, DWORD value) {
    const HRESULT hr =
        slot.stage
            ? m_device->SetTextureStageState(slot.stageIndex, static_cast<D3DTEXTURESTAGESTATETYPE>(slot.type), value)
            : m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(slot.type), value);
    // Updated only on success, so a refused value is not mistaken for the device's and is tried
    // again by the next pass that wants it.
    if (SUCCEEDED(hr)) slot.current = value;
    return hr;
  }

  std::size_t IndexOf(LPCSTR name) const {
    std::size_t i = 0;
    while (i < m_model.parameters.size() && m_model.parameters[i].name != name) ++i;
    // The parameter count stands for "not found", and callers must test for it before indexing.
    // The match is exact, and the first of two equal names wins.
    return i;
  }

  bool Has(DWORD identifier, D3DXPARAMETERTYPE type) const {
    // Rejects 0, identifiers past the end and the wrong type. Callers rely on this before they
    // index with identifier - 1.
    return identifier >= 1 && identifier <= m_model.parameters.size() && m_model.parameters[identifier - 1].type == type;
  }

  HRESULT LoadConstant(const EffectConstant& constant) {
    if (constant.literal) return m_device->SetVertexShaderConstant(constant.reg, constant.value.data(), 1);
    const auto& value = m_values[constant.parameter];
    switch (m_model.parameters[constant.parameter].type) {
      case D3DXPT_MATRIX: {
        // Columns into registers: m4x4 then dots a row vector with each column.
        float columns[16];
        for (int c = 0; c < 4; ++c) {
          // The translation along x, value[12], lands in columns[3], the w of the first register.
          // The shader's first dot product is then x*value[0] + y*value[4] + z*value[8] +
          // w*value[12], the same as row vector times matrix.
          for (int r = 0; r < 4; ++r) columns[4 * c + r] = value[4 * r + c];
        }
        // A matrix fills four registers, from constant.reg to constant.reg + 3; the other kinds
        // fill one.
        return m_device->SetVertexShaderConstant(constant.reg, columns, 4);
      }
      default: return m_device->SetVertexShaderConstant(constant.reg, value.data(), 1);
    }
  }

  HRESULT MakeShader(const EffectShader& shader, const std::vector<DWORD>& declaration, DWORD* handle) {
    // Works on a copy, because the order is fixed: declaration first, then the constants defined
    // in the shader text, then the end token. The declaration passed in must therefore come
    // without an end token.
    std::vector<DWORD> tokens = declaration;
    tokens.insert(tokens.end(), shader.constants.begin(), shader.constants.end());
    tokens.push_back(D3DVSD_END());
    return m_device->CreateVertexShader(tokens.data(), shader.function.data(), handle, 0);
  }

  // The pass's device shader: its own declaration's, or the one of stream 0's vertex format
  // (the bound buffer's, else the format in use), made once per format.
  HRESULT ShaderOf(UINT index, DWORD* handle) {
    const EffectShader& shader = m_model.techniques[m_technique].passes[index].shader;
    auto& made = m_shaders[m_technique][index];
    if (shader.declared) {
      *handle = made[0];
      return D3D_OK;
    }
    DWORD fvf = 0;
    IDirect3DVertexBuffer8* buffer = nullptr;
    UINT stride = 0;
    // GetStreamSource adds a reference to the buffer, released below once its format is read. A
    // buffer made without a format leaves fvf at 0, and the next source is tried.
    if (SUCCEEDED(m_device->GetStreamSource(0, &buffer, &stride)) && buffer != nullptr) {
      D3DVERTEXBUFFER_DESC desc;
      if (SUCCEEDED(buffer->GetDesc(&desc))) fvf = desc.FVF;
      buffer->Release();
    }
    if (fvf == 0) {
      DWORD current = 0;
      // The device uses one value for both kinds: vertex formats are even and shader handles odd.
      // 0x112 is accepted as a format, while an odd handle says nothing about the vertices.
      if (SUCCEEDED(m_device->GetVertexShader(&current)) && (current & 1) == 0) fvf = current;
    }
    // From the second pass on, the current shader may be one this effect set itself, so the format
    // in use at Begin is the last resort.
    if (fvf == 0 && m_begun && (m_saved.vertexShader & 1) == 0) fvf = m_saved.vertexShader;
    if (const auto found = made.find(fvf); found != made.end()) {
      *handle = found->second;
      return D3D_OK;
    }
    std::vector<DWORD> declaration;
    if (!DeclarationOfFvf(fvf, &declaration)) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = MakeShader(shader, declaration, handle); FAILED(hr)) return hr;
    // Stored only after success, so a failed attempt is repeated at the next Pass. The map owns
    // the handle until the destructor deletes it.
    made[fvf] = *handle;
    return D3D_OK;
  }

  // Starts at 1, the reference handed to whoever creates the effect.
  std::atomic<ULONG> m_refs{1};
  IDirect3DDevice8* m_device;
  EffectModel m_model;
  // One entry per parameter, in model order: a matrix uses all 16 floats, a vector the first four,
  // a single float the first.
  std::vector<std::array<float, 16>> m_values;
  // In the same order as the parameters; each entry is null or a reference the effect owns.
  std::vector<IDirect3DBaseTexture8*> m_textures;
  // Device shaders per technique and pass, by vertex format (0 for a declared one).
  std::vector<std::vector<std::map<DWORD, DWORD>>> m_shaders;
  std::size_t m_technique = 0;
  bool m_begun = false;
  Saved m_saved;
  // By technique: the states its passes change, the slot of each pass's states, the stages
  // whose textures they bind.
  std::vector<std::vector<Slot>> m_slots;
  // Indexed by technique, pass and position in the pass's state list, giving an index into m_slots
  // of that technique. The model must not change after construction, or the two lists stop
  // matching.
  std::vector<std::vector<std::vector<std::size_t>>> m_passSlots;
  std::vector<std::vector<DWORD>> m_textureStages;
};

// Prints each message, joins them with line breaks and returns the failure code for the caller to
// pass on. The code is the same when no buffer is wanted or can be made.
HRESULT ErrorResult(const std::vector<std::string>& lines, ID3DXBuffer** errors) {
  std::string text;
  for (const std::string& line : lines) {
    std::fprintf(stderr, "vek: %s\n", line.c_str());
    text += line + "\n";
  }
  // One byte more than the text, for the closing zero: the message "abc" takes five bytes with its
  // line break.
  if (errors != nullptr && SUCCEEDED(D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), errors))) {
    std::memcpy((*errors)->GetBufferPointer(), text.c_str(), text.size() + 1);
  }
  return D3DXERR_INVALIDDATA;
}

}  // namespace
}  // namespace plat::d3dx

HRESULT D3DXCreateEffect(IDirect3DDevice8* device, LPCVOID srcData, UINT srcDataSize, ID3DXEffect** effect,
                         ID3DXBuffer** errors) {
  // Both outputs are cleared before any check, so a caller finds null in them after every early
  // return.
  if (errors != nullptr) *errors = nullptr;
  if (effect != nullptr) *effect = nullptr;
  if (srcData == nullptr || srcDataSize == 0) return E_INVALIDARG;
  if (device == nullptr || effect == nullptr) return D3DERR_INVALIDCALL;
  plat::d3dx::EffectModel model;
  std::vector<std::string> lines;
  // The length travels with the pointer, so the source need not end in a zero.
  if (!plat::d3dx::ParseEffect(std::string_view(static_cast<const char*>(srcData), srcDataSize), &model, &lines)) {
    return plat::d3dx::ErrorResult(lines, errors);
  }
  auto* made = new (std::nothrow) plat::d3dx::Effect(device, std::move(model));
  if (made == nullptr) return E_OUTOFMEMORY;
  if (FAILED(made->CreateDeclaredShaders(&lines))) {
    // Drops the only reference, so the destructor runs and deletes the shaders that were already
    // made.
    made->Release();
    return plat::d3dx::ErrorResult(lines, errors);
  }
  *effect = made;
  return D3D_OK;
}

HRESULT D3DXCreateEffectFromFileW(IDirect3DDevice8* device, LPCWSTR path, ID3DXEffect** effect,
                                  ID3DXBuffer** errors) {
  if (errors != nullptr) *errors = nullptr;
  if (effect != nullptr) *effect = nullptr;
  if (path == nullptr || device == nullptr || effect == nullptr) return D3DERR_INVALIDCALL;
  std::ifstream file(plat::NativePath(path), std::ios::binary);
  if (!file) return D3DERR_NOTFOUND;
  std::string text;
  // Read no more than an effect may be, so a huge file is refused without being held.
  text.resize(plat::d3dx::kMaxEffectBytes + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read early, which sets the stream's fail and end flags
  // but not bad. The count gives the real length, and bad() below reports only true read errors.
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (file.bad()) return D3DXERR_INVALIDDATA;
  // Caught here because D3DXCreateEffect answers an empty source with E_INVALIDARG and no message.
  if (text.empty()) return plat::d3dx::ErrorResult({"effect line 1: the file is empty"}, errors);
  return D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), effect, errors);
}

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice8* device, LPCSTR path, ID3DXEffect** effect, ID3DXBuffer** errors) {
  if (path == nullptr) return D3DERR_INVALIDCALL;
  // The bytes are taken as UTF-8, not as the system's code page. Null is refused above because a
  // path cannot be built from it.
  const std::wstring wide = std::filesystem::path(reinterpret_cast<const char8_t*>(path)).wstring();
  return D3DXCreateEffectFromFileW(device, wide.c_str(), effect, errors);
}
