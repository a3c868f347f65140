/*
 * Turns Direct3D 8 vertex shader text into token words and hands them out as D3DX buffers. Each
 * source line is cut free of comments, split into a mnemonic and operands, encoded, and then
 * checked alone by the device's own parser before it joins the program. Values from def lines are
 * gathered apart from the instructions. Errors are collected with their line numbers, so one run
 * can report several bad lines, and a single error is enough to withhold the whole result. The
 * exported function at the end copies the result, or the joined error text, into buffers for the
 * caller.
 */
#include "platform/d3dx/shader_assemble.h"

#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/d3d8/vertex_shader.h"
#include "platform/d3dx/d3dx8shader.h"
#include "platform/d3dx/d3dx8tex.h"

namespace plat::d3dx {
namespace {

using plat::d3d8::kMaxVertexShaderInstructions;

struct Mnemonic {
  const char* name;
  DWORD opcode;
  int operands;  // destination and sources
};

// Names must be lower case, because the word from the source is lowered before it is compared. The
// count must match exactly: mad needs 4, one destination and three sources.
constexpr Mnemonic kMnemonics[] = {
    {"nop", D3DSIO_NOP, 0},   {"mov", D3DSIO_MOV, 2},   {"add", D3DSIO_ADD, 3},   {"sub", D3DSIO_SUB, 3},
    {"mad", D3DSIO_MAD, 4},   {"mul", D3DSIO_MUL, 3},   {"rcp", D3DSIO_RCP, 2},   {"rsq", D3DSIO_RSQ, 2},
    {"dp3", D3DSIO_DP3, 3},   {"dp4", D3DSIO_DP4, 3},   {"min", D3DSIO_MIN, 3},   {"max", D3DSIO_MAX, 3},
    {"slt", D3DSIO_SLT, 3},   {"sge", D3DSIO_SGE, 3},   {"exp", D3DSIO_EXP, 2},   {"log", D3DSIO_LOG, 2},
    {"lit", D3DSIO_LIT, 2},   {"dst", D3DSIO_DST, 3},   {"frc", D3DSIO_FRC, 2},   {"m4x4", D3DSIO_M4x4, 3},
    {"m4x3", D3DSIO_M4x3, 3}, {"m3x4", D3DSIO_M3x4, 3}, {"m3x3", D3DSIO_M3x3, 3}, {"m3x2", D3DSIO_M3x2, 3},
    {"expp", D3DSIO_EXPP, 2}, {"logp", D3DSIO_LOGP, 2},
};

// Works on a copy, so the caller still has the original spelling for error messages. The cast to
// unsigned char is needed because tolower is undefined for negative values.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The result is a view into the same characters and lives no longer than they do.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A decimal number of at most four digits, the whole text.
std::optional<DWORD> Number(std::string_view text) {
  // Four digits cap the value at 9999, so the sum below cannot overflow. Refusing empty text makes
  // a bare "r" or "c" an error instead of register 0.
  if (text.empty() || text.size() > 4) return std::nullopt;
  DWORD value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<DWORD>(c - '0');
  }
  return value;
}

// strtof needs a terminated string, which a view does not promise, hence the copy. The whole text
// must be consumed: "0.5" passes, while "0.5f" stops at the f and fails.
std::optional<float> Float(std::string_view text) {
  const std::string copy(Trim(text));
  if (copy.empty() || copy.size() > 64) return std::nullopt;
  char* end = nullptr;
  const float value = std::strtof(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

// Accepts position and colour letters alike, in either case. Callers must test for -1 before they
// shift by the result.
int Component(char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

// When `relative` is set, `number` is the offset added to a0.x and not the register itself.
struct Register {
  DWORD type = 0;
  DWORD number = 0;
  bool relative = false;
};

// A register name, c[...] included; the error says what is wrong.
std::optional<Register> ParseRegister(std::string_view text, std::string* error) {
  const std::string name = Lower(Trim(text));
  // Reads the digits after the prefix and checks them against the register count. With limit 2,
  // "oD1" gives number 1, "oD2" does not exist and "oDx" is not a register.
  const auto numbered = [&](std::size_t prefix, DWORD type, DWORD limit) -> std::optional<Register> {
    const auto number = Number(std::string_view(name).substr(prefix));
    if (!number) {
      *error = "\"" + std::string(Trim(text)) + "\" is not a register";
      return std::nullopt;
    }
    if (*number >= limit) {
      *error = "register " + std::string(Trim(text)) + " does not exist";
      return std::nullopt;
    }
    return Register{type, *number, false};
  };
  if (name == "opos") return Register{D3DSPR_RASTOUT, D3DSRO_POSITION, false};
  if (name == "ofog") return Register{D3DSPR_RASTOUT, D3DSRO_FOG, false};
  if (name == "opts") return Register{D3DSPR_RASTOUT, D3DSRO_POINT_SIZE, false};
  if (name == "a0") return Register{D3DSPR_ADDR, 0, false};
  if (name.starts_with("od")) return numbered(2, D3DSPR_ATTROUT, 2);
  if (name.starts_with("ot")) return numbered(2, D3DSPR_TEXCRDOUT, d3d8::kVertexShaderTexCoords);
  // Must be tested before the plain "c" prefix below, which would take the bracket for a bad
  // number.
  if (name.starts_with("c[")) {
    if (!name.ends_with("]")) {
      *error = "\"" + std::string(Trim(text)) + "\" lacks its \"]\"";
      return std::nullopt;
    }
    // c[a0.x], c[a0.x + n], c[n + a0.x] or c[n].
    std::string inside;
    // Drops the "c[" and "]" along with inner spaces, so "c[a0.x + 5]" becomes "a0.x+5". Taking
    // off a0.x and the plus then leaves "5" as the offset.
    for (char c : name.substr(2, name.size() - 3)) {
      if (!std::isspace(static_cast<unsigned char>(c))) inside += c;
    }
    Register reg{D3DSPR_CONST, 0, false};
    std::string_view rest = inside;
    if (rest.starts_with("a0.x")) {
      reg.relative = true;
      rest.remove_prefix(4);
      if (rest.starts_with("+")) rest.remove_prefix(1);
    } else if (rest.ends_with("a0.x")) {
      reg.relative = true;
      rest.remove_suffix(4);
      if (rest.ends_with("+")) rest.remove_suffix(1);
    }
    // Nothing left over is fine after a0.x and means offset 0, but "c[]" still reaches Number and
    // is refused.
    if (!rest.empty() || !reg.relative) {
      const auto number = Number(rest);
      if (!number) {
        *error = "\"" + std::string(Trim(text)) + "\" is not a constant register";
        return std::nullopt;
      }
      reg.number = *number;
    }
    // Only the written offset can be checked here, since the value of a0 is not known until the
    // shader runs.
    if (reg.number >= d3d8::kVertexShaderConstants) {
      *error = "constant offset " + std::to_string(reg.number) + " past c95";
      return std::nullopt;
    }
    return reg;
  }
  if (name.starts_with("r")) return numbered(1, D3DSPR_TEMP, d3d8::kVertexShaderTemps);
  if (name.starts_with("v")) return numbered(1, D3DSPR_INPUT, d3d8::kVertexShaderInputs);
  if (name.starts_with("c")) return numbered(1, D3DSPR_CONST, d3d8::kVertexShaderConstants);
  *error = "\"" + std::string(Trim(text)) + "\" is not a register";
  return std::nullopt;
}

// Splits "name.suffix" at the last dot outside brackets.
void SplitSuffix(std::string_view text, std::string_view* name, std::string_view* suffix) {
  // The bracket matters because a0.x has a dot of its own. In "c[a0.x]" the last dot lies before
  // the bracket, so there is no suffix; in "c[a0.x].xy" the suffix is "xy".
  const std::size_t bracket = text.rfind(']');
  const std::size_t dot = text.rfind('.');
  if (dot != std::string_view::npos && (bracket == std::string_view::npos || dot > bracket)) {
    *name = text.substr(0, dot);
    *suffix = text.substr(dot + 1);
  } else {
    *name = text;
    *suffix = {};
  }
}

// Encodes a register with its write mask. Whether the register may be written at all is not
// decided here.
std::optional<DWORD> Destination(std::string_view text, std::string* error) {
  std::string_view name, suffix;
  SplitSuffix(Trim(text), &name, &suffix);
  const auto reg = ParseRegister(name, error);
  if (!reg) return std::nullopt;
  if (reg->relative) {
    *error = "a destination cannot be addressed through a0";
    return std::nullopt;
  }
  // No suffix writes all four components.
  DWORD mask = 0xF;
  if (!suffix.empty()) {
    mask = 0;
    int last = -1;
    for (char c : suffix) {
      const int component = Component(c);
      // One test catches three mistakes. An unknown letter gives -1, which is never above `last`;
      // a repeated letter equals it; a letter out of order is below it.
      if (component <= last) {
        *error = "write mask \"" + std::string(suffix) + "\" is not in x, y, z, w order";
        return std::nullopt;
      }
      last = component;
      mask |= 1u << component;
    }
  }
  // Bit 31 marks a parameter token, and the mask sits in bits 16 to 19. For "r1.xz" the mask is 1
  // + 4 = 5, giving 0x80050001.
  return 0x80000000u | (reg->type << D3DSP_REGTYPE_SHIFT) | reg->number | (mask << 16);
}

// Encodes a register with its swizzle, sign and addressing mode. The minus is taken off first, and
// the second trim allows a space after it, as in "- c4".
std::optional<DWORD> Source(std::string_view text, std::string* error) {
  text = Trim(text);
  bool negate = false;
  if (text.starts_with("-")) {
    negate = true;
    text = Trim(text.substr(1));
  }
  std::string_view name, suffix;
  SplitSuffix(text, &name, &suffix);
  const auto reg = ParseRegister(name, error);
  if (!reg) return std::nullopt;
  // Output registers and a bare a0 are refused as sources; a0 can only be read inside c[...].
  if (reg->type != D3DSPR_TEMP && reg->type != D3DSPR_INPUT && reg->type != D3DSPR_CONST) {
    *error = "register " + std::string(Trim(name)) + " cannot be read";
    return std::nullopt;
  }
  // Two bits per component, x lowest: 0xE4 is 3, 2, 1, 0 from the top, so each component reads
  // itself.
  DWORD swizzle = 0xE4;
  if (!suffix.empty()) {
    if (suffix.size() > 4) {
      *error = "swizzle \"" + std::string(suffix) + "\" is too long";
      return std::nullopt;
    }
    swizzle = 0;
    int component = 0;
    // For ".xy" the picks are 0, 1, 1, 1, which pack to 4 + 16 + 64 = 0x54.
    for (std::size_t i = 0; i < 4; ++i) {
      // Fewer than four letters repeat the last.
      if (i < suffix.size()) component = Component(suffix[i]);
      if (component < 0) {
        *error = "swizzle \"" + std::string(suffix) + "\" names no component";
        return std::nullopt;
      }
      swizzle |= static_cast<DWORD>(component) << (2 * i);
    }
  }
  return 0x80000000u | (reg->type << D3DSP_REGTYPE_SHIFT) | reg->number | (swizzle << D3DVS_SWIZZLE_SHIFT) |
         (negate ? D3DSPSM_NEG : 0u) | (reg->relative ? D3DVS_ADDRMODE_RELATIVE : 0u);
}

// Empty pieces are kept, so "r0,,r1" yields three operands and a stray comma shows up as a wrong
// count or a bad register. Blank text yields none, which is what nop needs.
std::vector<std::string_view> Operands(std::string_view text) {
  std::vector<std::string_view> operands;
  if (Trim(text).empty()) return operands;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece, which no comma closes, is pushed too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      operands.push_back(Trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return operands;
}

}  // namespace

AssembledShader AssembleVertexShader(std::string_view text, int firstLine) {
  AssembledShader result;
  std::vector<DWORD> tokens;
  // Zero means the version line has not been seen yet; until then no other statement is accepted.
  DWORD version = 0;
  std::size_t instructions = 0;
  int line = firstLine - 1;
  std::size_t position = 0;
  const auto error = [&](const std::string& what) { result.errors.push_back("line " + std::to_string(line) + ": " + what); };
  // The last line needs no newline: its `end` is the text size, and position then moves past it
  // and stops the loop.
  while (position <= text.size()) {
    std::size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view statement = text.substr(position, end - position);
    position = end + 1;
    // Counted before any skip, so blank and comment lines keep the numbers in step with the
    // source.
    ++line;
    const std::size_t semicolon = statement.find(';');
    const std::size_t slashes = statement.find("//");
    // Cuts at whichever comment mark comes first. If neither is found both are npos, and substr
    // keeps the whole line.
    statement = Trim(statement.substr(0, std::min(semicolon, slashes)));
    if (statement.empty()) continue;
    std::size_t split = 0;
    while (split < statement.size() && !std::isspace(static_cast<unsigned char>(statement[split]))) ++split;
    const std::string word = Lower(statement.substr(0, split));
    const std::string_view rest = Trim(statement.substr(split));
    if (version == 0) {
      if (word == "vs.1.1" && rest.empty()) {
        version = D3DVS_VERSION(1, 1);
      } else if (word == "vs.1.0" && rest.empty()) {
        version = D3DVS_VERSION(1, 0);
      } else {
        error("the shader does not begin with vs.1.1");
        // Stops here, because going on would report the same error for each later line.
        break;
      }
      continue;
    }
    const std::vector<std::string_view> operands = Operands(rest);
    // A def adds five words to the constants and none to the instructions. "def c5, 1, 0, 0, 0.5"
    // gives D3DVSD_CONST(5, 1), 0x3F800000, 0, 0 and 0x3F000000.
    if (word == "def") {
      if (operands.size() != 5) {
        error("def takes a constant register and four values");
        continue;
      }
      std::string why;
      const auto reg = ParseRegister(operands[0], &why);
      if (!reg || reg->type != D3DSPR_CONST || reg->relative) {
        // `why` is filled only when parsing failed; a valid register of the wrong kind needs its
        // own message.
        error(reg ? "def names a constant register" : why);
        continue;
      }
      std::vector<DWORD> values;
      for (int i = 1; i <= 4; ++i) {
        const auto value = Float(operands[i]);
        if (!value) break;
        values.push_back(std::bit_cast<DWORD>(*value));
      }
      // The loop above stops at the first value that is no number, which leaves fewer than four.
      if (values.size() != 4) {
        error("def takes four numbers");
        continue;
      }
      result.constants.push_back(D3DVSD_CONST(reg->number, 1));
      result.constants.insert(result.constants.end(), values.begin(), values.end());
      continue;
    }
    const Mnemonic* mnemonic = nullptr;
    for (const Mnemonic& m : kMnemonics) {
      if (word == m.name) mnemonic = &m;
    }
    if (mnemonic == nullptr) {
      error("unknown instruction \"" + std::string(statement.substr(0, split)) + "\"");
      continue;
    }
    if (static_cast<int>(operands.size()) != mnemonic->operands) {
      error(std::string(mnemonic->name) + " takes " + std::to_string(mnemonic->operands) + " operands");
      continue;
    }
    std::vector<DWORD> instruction{mnemonic->opcode};
    std::string why;
    bool ok = true;
    // Stops at the first bad operand, so `why` describes that one. The first operand is always the
    // destination.
    for (std::size_t i = 0; i < operands.size() && ok; ++i) {
      const auto token = i == 0 ? Destination(operands[i], &why) : Source(operands[i], &why);
      ok = token.has_value();
      if (ok) instruction.push_back(*token);
    }
    if (!ok) {
      error(why);
      continue;
    }
    // The device's own checks (one constant register, a0 only by mov, matrix rows) decide.
    std::vector<DWORD> alone{version};
    // Wraps the instruction as a complete program of version, one instruction and end token, so a
    // failure can be pinned to this source line.
    alone.insert(alone.end(), instruction.begin(), instruction.end());
    alone.push_back(D3DSIO_END);
    DWORD checkedVersion = 0;
    std::vector<d3d8::ShaderInstruction> decoded;
    if (!d3d8::ParseVertexShaderFunction(alone.data(), alone.size(), &checkedVersion, &decoded, nullptr, &why)) {
      // Keeps only the text before " (". When that is absent, find gives npos and the whole
      // message stays.
      const std::size_t detail = why.find(" (");
      error(why.substr(0, detail));
      continue;
    }
    // Counts only instructions that passed the checks above.
    if (++instructions > kMaxVertexShaderInstructions) {
      error("more than 128 instructions");
      continue;
    }
    tokens.insert(tokens.end(), instruction.begin(), instruction.end());
  }
  // Reached when the text is empty or holds nothing but comments, so the loop never met a
  // statement to complain about.
  if (version == 0 && result.errors.empty()) {
    line = firstLine;
    error("the shader does not begin with vs.1.1");
  }
  // Constants from good def lines are dropped too. The tokens are still empty, as they are filled
  // only below.
  if (!result.errors.empty()) {
    result.constants.clear();
    return result;
  }
  result.tokens.push_back(version);
  result.tokens.insert(result.tokens.end(), tokens.begin(), tokens.end());
  result.tokens.push_back(D3DSIO_END);
  return result;
}

}  // namespace plat::d3dx

namespace {

// Sizes are in bytes. On success the caller owns the new buffer.
HRESULT MakeBuffer(const void* data, std::size_t size, ID3DXBuffer** buffer) {
  const HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(size), buffer);
  if (FAILED(hr)) return hr;
  if (size != 0) std::memcpy((*buffer)->GetBufferPointer(), data, size);
  return D3D_OK;
}

}  // namespace

// The outputs are cleared before the arguments are checked, so a caller never finds a stale
// pointer after a failure. The unnamed flags argument has no effect.
HRESULT D3DXAssembleShader(LPCVOID srcData, UINT srcDataLen, DWORD, ID3DXBuffer** constants,
                           ID3DXBuffer** compiledShader, ID3DXBuffer** compilationErrors) {
  if (constants != nullptr) *constants = nullptr;
  if (compiledShader != nullptr) *compiledShader = nullptr;
  if (compilationErrors != nullptr) *compilationErrors = nullptr;
  if (srcData == nullptr || compiledShader == nullptr) return D3DERR_INVALIDCALL;
  const plat::d3dx::AssembledShader assembled =
      plat::d3dx::AssembleVertexShader(std::string_view(static_cast<const char*>(srcData), srcDataLen));
  if (!assembled.errors.empty()) {
    // The error text is optional. The call returns D3DXERR_INVALIDDATA whether or not that buffer
    // could be made.
    if (compilationErrors != nullptr) {
      std::string text;
      for (const std::string& e : assembled.errors) text += e + "\n";
      // With its terminating zero, so the buffer reads as a C string.
      if (FAILED(MakeBuffer(text.c_str(), text.size() + 1, compilationErrors))) *compilationErrors = nullptr;
    }
    return D3DXERR_INVALIDDATA;
  }
  if (const HRESULT hr = MakeBuffer(assembled.tokens.data(), assembled.tokens.size() * 4, compiledShader); FAILED(hr)) {
    return hr;
  }
  // A shader without def lines succeeds and leaves `*constants` null, so callers must test it.
  if (constants != nullptr && !assembled.constants.empty()) {
    // If this second buffer fails, the first is released and cleared, so the caller gets both or
    // neither.
    if (const HRESULT hr = MakeBuffer(assembled.constants.data(), assembled.constants.size() * 4, constants);
        FAILED(hr)) {
      (*compiledShader)->Release();
      *compiledShader = nullptr;
      return hr;
    }
  }
  return D3D_OK;
}
