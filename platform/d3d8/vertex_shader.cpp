/*
 * Translates Direct3D 8 vertex shader token streams into GLSL 1.20 source text. ParseVertexShader
 * runs the declaration parser and then the function parser, joins the tokens both consumed and
 * hashes them. VertexShaderGlsl turns the parsed result into a program and does no range checks of
 * its own, so it depends on the limits the parsers enforce. Each parser builds a local result and
 * assigns it to its output just before succeeding, so a rejected stream leaves the caller's
 * objects untouched. Errors travel upwards as text, each layer adding where the problem lay.
 */
#include "platform/d3d8/vertex_shader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <sstream>

namespace plat::d3d8 {
namespace {

// `sources` leaves out the destination, so an instruction takes 1 + sources parameter tokens. The
// value -1 marks an instruction with no parameters at all, not even a destination.
struct OpInfo {
  DWORD opcode;
  const char* name;
  int sources;
  int matrixRows;  // macros that read consecutive registers of their second source
};

// This table decides which opcodes are accepted. An opcode added here also needs a case in
// Expression, whose default is an empty string and would produce GLSL that does not compile.
constexpr OpInfo kOps[] = {
    {D3DSIO_NOP, "nop", -1, 0},  {D3DSIO_MOV, "mov", 1, 0},   {D3DSIO_ADD, "add", 2, 0},
    {D3DSIO_SUB, "sub", 2, 0},   {D3DSIO_MAD, "mad", 3, 0},   {D3DSIO_MUL, "mul", 2, 0},
    {D3DSIO_RCP, "rcp", 1, 0},   {D3DSIO_RSQ, "rsq", 1, 0},   {D3DSIO_DP3, "dp3", 2, 0},
    {D3DSIO_DP4, "dp4", 2, 0},   {D3DSIO_MIN, "min", 2, 0},   {D3DSIO_MAX, "max", 2, 0},
    {D3DSIO_SLT, "slt", 2, 0},   {D3DSIO_SGE, "sge", 2, 0},   {D3DSIO_EXP, "exp", 1, 0},
    {D3DSIO_LOG, "log", 1, 0},   {D3DSIO_LIT, "lit", 1, 0},   {D3DSIO_DST, "dst", 2, 0},
    {D3DSIO_FRC, "frc", 1, 0},   {D3DSIO_M4x4, "m4x4", 2, 4}, {D3DSIO_M4x3, "m4x3", 2, 3},
    {D3DSIO_M3x4, "m3x4", 2, 4}, {D3DSIO_M3x3, "m3x3", 2, 3}, {D3DSIO_M3x2, "m3x2", 2, 2},
    {D3DSIO_EXPP, "expp", 1, 0}, {D3DSIO_LOGP, "logp", 1, 0},
};

// The result points into the constant table and stays valid for the whole run; null means the
// opcode is not accepted.
const OpInfo* FindOp(DWORD opcode) {
  for (const OpInfo& op : kOps) {
    if (op.opcode == opcode) return &op;
  }
  return nullptr;
}

// Needs 11 characters with the terminator: two for the prefix, eight digits and the zero.
std::string Hex(DWORD value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", value);
  return buffer;
}

// Returns false in every case so that a check can report and leave in one statement. A null
// `error` just drops the reason.
bool Fail(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
  return false;
}

// Mixes in one byte at a time, lowest byte first, by shifting rather than by reading memory, so
// the result does not depend on the byte order of the host. A token 0x00000102 feeds 02, 01, 00,
// 00. The multiplication wraps modulo 2^64, which is well defined for unsigned values.
std::uint64_t Hash(const std::vector<DWORD>& tokens) {
  std::uint64_t hash = 1469598103934665603ull;
  for (DWORD token : tokens) {
    for (int shift = 0; shift < 32; shift += 8) hash = (hash ^ ((token >> shift) & 0xFF)) * 1099511628211ull;
  }
  return hash;
}

// The mask leaves out bit 31, which parameter tokens always carry, so the result compares directly
// with the D3DSPR_ values.
DWORD RegisterType(DWORD token) { return (token & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT; }

// Splits a destination token into type, number and write mask, then checks them against what the
// opcode may write. For example, 0x80070001 gives temporary register 1 with mask 7, which is x, y
// and z. On failure `out` may be half filled, so the caller must discard it.
bool DecodeDestination(DWORD token, DWORD opcode, ShaderDestination* out, std::string* error) {
  if ((token & 0x80000000u) == 0) return Fail(error, "parameter token " + Hex(token) + " lacks bit 31");
  // Result modifiers, shifts and relative destinations are not part of vs.1.1.
  if ((token & (D3DSP_DSTMOD_MASK | D3DSP_DSTSHIFT_MASK | D3DVS_ADDRMODE_RELATIVE | 0x0000C000u)) != 0) {
    return Fail(error, "destination token " + Hex(token) + " has bits vs.1.1 does not define");
  }
  out->type = RegisterType(token);
  out->number = token & D3DSP_REGNUM_MASK;
  // Moves the four write bits down to bits 0 to 3, with x in bit 0; the GLSL writer tests them in
  // that order.
  out->mask = static_cast<std::uint8_t>((token & D3DSP_WRITEMASK_ALL) >> 16);
  if (out->mask == 0) return Fail(error, "destination writes no component");
  DWORD limit = 0;
  switch (out->type) {
    case D3DSPR_TEMP: limit = kVertexShaderTemps; break;
    case D3DSPR_ADDR:
      // Mask 1 is x alone. VertexShaderGlsl relies on this rule: for a write to a0 it looks at
      // neither the opcode nor the mask and emits a plain integer assignment.
      if (opcode != D3DSIO_MOV || out->mask != 1) return Fail(error, "a0 takes only mov a0.x");
      limit = 1;
      break;
    // Numbers 0, 1 and 2 are position, fog and point size, as Destination names them.
    case D3DSPR_RASTOUT: limit = 3; break;
    case D3DSPR_ATTROUT: limit = 2; break;
    case D3DSPR_TEXCRDOUT: limit = kVertexShaderTexCoords; break;
    default: return Fail(error, "register type " + std::to_string(out->type) + " cannot be written");
  }
  if (out->number >= limit) return Fail(error, "destination register " + std::to_string(out->number) + " out of range");
  return true;
}

// Splits a source token into register, swizzle and sign. `version` matters just for relative
// addressing. As with destinations, `out` may be half filled on failure.
bool DecodeSource(DWORD token, DWORD version, ShaderSource* out, std::string* error) {
  if ((token & 0x80000000u) == 0) return Fail(error, "parameter token " + Hex(token) + " lacks bit 31");
  const DWORD modifier = token & D3DSP_SRCMOD_MASK;
  if ((modifier != D3DSPSM_NONE && modifier != D3DSPSM_NEG) || (token & 0x0000C000u) != 0) {
    return Fail(error, "source token " + Hex(token) + " has a modifier vs.1.1 does not define");
  }
  out->type = RegisterType(token);
  out->number = token & D3DSP_REGNUM_MASK;
  out->relative = (token & D3DVS_ADDRMODE_RELATIVE) != 0;
  out->negate = modifier == D3DSPSM_NEG;
  const DWORD swizzle = (token & D3DVS_SWIZZLE_MASK) >> D3DVS_SWIZZLE_SHIFT;
  // Two bits per component, x lowest. The pattern 0xE4 unpacks to 0, 1, 2, 3, the identity that
  // Source later leaves unwritten, while 0x00 gives x four times.
  for (int i = 0; i < 4; ++i) out->swizzle[i] = static_cast<std::uint8_t>((swizzle >> (2 * i)) & 3);
  DWORD limit = 0;
  switch (out->type) {
    case D3DSPR_TEMP: limit = kVertexShaderTemps; break;
    case D3DSPR_INPUT: limit = kVertexShaderInputs; break;
    case D3DSPR_CONST: limit = kVertexShaderConstants; break;
    // The address register and the outputs end up here, since a program cannot read them as
    // operands.
    default: return Fail(error, "register type " + std::to_string(out->type) + " cannot be read");
  }
  if (out->relative && (out->type != D3DSPR_CONST || version < D3DVS_VERSION(1, 1))) {
    return Fail(error, "relative addressing applies to constants in vs.1.1 only");
  }
  // For a relative read this limits the fixed part of the index; the sum with a0 is known only
  // when the shader runs and is checked by Rc in the generated code.
  if (out->number >= limit) return Fail(error, "source register " + std::to_string(out->number) + " out of range");
  return true;
}

}  // namespace

// Zero stands for an unknown type, and ParseVertexDeclaration uses it to reject the token.
UINT DeclarationTypeSize(DWORD type) {
  switch (type) {
    case D3DVSDT_FLOAT1: return 4;
    case D3DVSDT_FLOAT2: return 8;
    case D3DVSDT_FLOAT3: return 12;
    case D3DVSDT_FLOAT4: return 16;
    case D3DVSDT_D3DCOLOR:
    case D3DVSDT_UBYTE4:
    case D3DVSDT_SHORT2: return 4;
    case D3DVSDT_SHORT4: return 8;
    default: return 0;
  }
}

// Walks the declaration and lays out each stream as it goes, keeping the running size as the
// offset of the next element. FLOAT3, D3DCOLOR and FLOAT2 in one stream get offsets 0, 12 and 16
// and a size of 24. `available` bounds the reading, so a missing end token is an error rather than
// an overrun. `used` may be null; otherwise it receives the token count including the end token.
bool ParseVertexDeclaration(const DWORD* tokens, std::size_t available, VertexDeclaration* declaration,
                            std::size_t* used, std::string* error) {
  VertexDeclaration result;
  bool inStream = false;
  UINT stream = 0;
  // Kept across all streams, so an input register has at most one element feeding it.
  std::array<bool, kVertexShaderInputs> fed{};
  std::size_t i = 0;
  while (true) {
    if (i >= available) return Fail(error, "declaration has no end token");
    const DWORD token = tokens[i++];
    // Must come before the switch: the type bits of the end token match none of the cases there,
    // and it would be refused as unsupported.
    if (token == D3DVSD_END()) break;
    const DWORD kind = token >> D3DVSD_TOKENTYPESHIFT;
    switch (kind) {
      case D3DVSD_TOKEN_NOP:
        if (token != 0) return Fail(error, "declaration token " + Hex(token) + " is not a nop");
        break;
      case D3DVSD_TOKEN_STREAM: {
        // The wide mask keeps stray bits in the number, so the range check below rejects them too.
        const DWORD number = token & 0x0FFFFFFFu;
        if ((token & (1u << D3DVSD_STREAMTESSSHIFT)) != 0) return Fail(error, "tessellator streams are not supported");
        if (number >= kDeclarationStreams) return Fail(error, "stream " + std::to_string(number) + " out of range");
        // Refusing a second mention keeps each stream's elements in one run, with offsets that
        // grow from zero.
        if (result.streamUsed[number]) return Fail(error, "stream " + std::to_string(number) + " declared twice");
        stream = number;
        inStream = true;
        result.streamUsed[number] = true;
        break;
      }
      case D3DVSD_TOKEN_STREAMDATA: {
        if (!inStream) return Fail(error, "stream data before a stream token");
        const bool skip = (token & (1u << D3DVSD_DATALOADTYPESHIFT)) != 0;
        if (skip) {
          const DWORD count = (token >> D3DVSD_SKIPCOUNTSHIFT) & 0xF;
          if ((token & ~(0xE0000000u | (1u << D3DVSD_DATALOADTYPESHIFT) | (0xFu << D3DVSD_SKIPCOUNTSHIFT))) != 0) {
            return Fail(error, "skip token " + Hex(token) + " has stray bits");
          }
          // The count is in DWORDs: a skip of 2 moves the next element 8 bytes on without feeding
          // any register.
          result.streamSize[stream] += 4 * count;
          break;
        }
        const DWORD type = (token >> D3DVSD_DATATYPESHIFT) & 0xF;
        const DWORD reg = token & D3DVSD_VERTEXREGMASK;
        if ((token & ~(0xE0000000u | (0xFu << D3DVSD_DATATYPESHIFT) | D3DVSD_VERTEXREGMASK)) != 0) {
          return Fail(error, "register token " + Hex(token) + " has stray bits");
        }
        const UINT size = DeclarationTypeSize(type);
        if (size == 0) return Fail(error, "unknown data type " + std::to_string(type));
        if (reg >= kVertexShaderInputs) return Fail(error, "input register v" + std::to_string(reg) + " out of range");
        if (fed[reg]) return Fail(error, "input register v" + std::to_string(reg) + " fed twice");
        fed[reg] = true;
        // The offset is the stream size before this element, so the element has to be stored
        // before the size grows.
        result.elements.push_back(VertexElement{stream, result.streamSize[stream], type, reg});
        result.streamSize[stream] += size;
        break;
      }
      case D3DVSD_TOKEN_CONSTMEM: {
        const DWORD count = (token >> D3DVSD_CONSTCOUNTSHIFT) & 0xF;
        const DWORD address = token & D3DVSD_CONSTADDRESSMASK;
        if ((token & ~(0xE0000000u | (0xFu << D3DVSD_CONSTCOUNTSHIFT) | D3DVSD_CONSTADDRESSMASK)) != 0 || count == 0) {
          return Fail(error, "constant token " + Hex(token) + " is malformed");
        }
        // Both operands are narrow bit fields, so the sum cannot overflow.
        if (address + count > kVertexShaderConstants) return Fail(error, "constants past c95");
        // `i` is at most `available` here, so the subtraction cannot wrap. Each register takes
        // four tokens: a count of 2 needs 8.
        if (available - i < 4 * static_cast<std::size_t>(count)) return Fail(error, "constant values past the end");
        for (DWORD k = 0; k < count; ++k) {
          ConstantLoad load;
          load.reg = address + k;
          // The token holds the bits of a float, not a number to convert: 0x3F800000 becomes 1.0.
          for (int c = 0; c < 4; ++c) load.value[c] = std::bit_cast<float>(tokens[i++]);
          result.constants.push_back(load);
        }
        break;
      }
      default: return Fail(error, "declaration token " + Hex(token) + " is not supported");
    }
  }
  if (result.elements.empty()) return Fail(error, "declaration feeds no input register");
  // A stream holding nothing but skips passes as long as its size is above zero.
  for (UINT s = 0; s < kDeclarationStreams; ++s) {
    if (result.streamUsed[s] && result.streamSize[s] == 0) {
      return Fail(error, "stream " + std::to_string(s) + " declares no data");
    }
  }
  *declaration = std::move(result);
  if (used != nullptr) *used = i;
  return true;
}

// Decodes the version token and then one instruction per round until the end token. `available`
// bounds every read, and `used`, when not null, counts the version and end tokens as well.
bool ParseVertexShaderFunction(const DWORD* tokens, std::size_t available, DWORD* version,
                               std::vector<ShaderInstruction>* instructions, std::size_t* used, std::string* error) {
  if (available == 0) return Fail(error, "no version token");
  const DWORD v = tokens[0];
  if (v != D3DVS_VERSION(1, 0) && v != D3DVS_VERSION(1, 1)) return Fail(error, "version token " + Hex(v) + " is not vs.1.0 or vs.1.1");
  std::vector<ShaderInstruction> result;
  std::size_t i = 1;
  while (true) {
    if (i >= available) return Fail(error, "function has no end token");
    const DWORD token = tokens[i++];
    const DWORD opcode = token & D3DSI_OPCODE_MASK;
    // Compares the whole token, not just the opcode, so an end opcode with other bits set falls
    // through to the stray-bit error.
    if (token == D3DSIO_END) break;
    // Handled before the stray-bit check because a comment keeps its length in the upper bits. The
    // length counts the DWORDs that follow: 0x0003FFFE skips three. Comments do not count as
    // instructions.
    if (opcode == D3DSIO_COMMENT) {
      const std::size_t length = (token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
      if ((token & 0x80000000u) != 0 || available - i < length) return Fail(error, "comment past the end");
      i += length;
      continue;
    }
    if ((token & ~D3DSI_OPCODE_MASK) != 0) return Fail(error, "instruction token " + Hex(token) + " has stray bits");
    const OpInfo* op = FindOp(opcode);
    if (op == nullptr) return Fail(error, "unknown opcode " + std::to_string(opcode));
    // Tested before the instruction is added, so the 128th is accepted and the next one fails. A
    // nop takes an entry, and a matrix macro takes one entry whatever its rows.
    if (result.size() == kMaxVertexShaderInstructions) return Fail(error, "more than 128 instructions");
    ShaderInstruction instruction;
    instruction.opcode = opcode;
    // A nop reads no parameters and is stored with its default operands; the GLSL writer skips it
    // before looking at them.
    if (op->sources >= 0) {
      const std::size_t parameters = 1 + static_cast<std::size_t>(op->sources);
      // One check covers the destination and all sources, which keeps the token reads below in
      // bounds.
      if (available - i < parameters) return Fail(error, "parameters past the end");
      const std::string where = " (" + std::string(op->name) + ", instruction " + std::to_string(result.size() + 1) + ")";
      std::string why;
      if (!DecodeDestination(tokens[i++], opcode, &instruction.destination, &why)) return Fail(error, why + where);
      instruction.sourceCount = op->sources;
      // An instruction may name one constant register, though more than once: add r0, c4, c4
      // passes even with different swizzles, while c4 with c5 fails. A relative and a direct read
      // with the same number also count as different.
      bool constantSeen = false;
      ShaderSource constant;
      for (int s = 0; s < op->sources; ++s) {
        ShaderSource& source = instruction.sources[s];
        if (!DecodeSource(tokens[i++], v, &source, &why)) return Fail(error, why + where);
        // The second source of a matrix macro is the first of several consecutive registers, all
        // of which must exist. For m4x4, c92 passes because 92 + 4 is 96, and c93 fails. Relative
        // reads are left to the check at run time.
        if (op->matrixRows != 0 && s == 1 && !source.relative &&
            source.number + op->matrixRows > (source.type == D3DSPR_CONST   ? kVertexShaderConstants
                                              : source.type == D3DSPR_INPUT ? kVertexShaderInputs
                                                                            : kVertexShaderTemps)) {
          return Fail(error, "matrix rows past the register file" + where);
        }
        if (source.type != D3DSPR_CONST) continue;
        if (constantSeen && (constant.number != source.number || constant.relative != source.relative)) {
          return Fail(error, "more than one constant register" + where);
        }
        constantSeen = true;
        constant = source;
      }
    }
    result.push_back(instruction);
  }
  *version = v;
  *instructions = std::move(result);
  if (used != nullptr) *used = i;
  return true;
}

// Parses both streams and fills `code` only if both succeed. The reason is prefixed with the
// stream that failed.
bool ParseVertexShader(const DWORD* declaration, std::size_t declarationAvailable, const DWORD* function,
                       std::size_t functionAvailable, VertexShaderCode* code, std::string* error) {
  VertexShaderCode result;
  std::size_t declarationUsed = 0;
  std::size_t functionUsed = 0;
  std::string why;
  if (!ParseVertexDeclaration(declaration, declarationAvailable, &result.declaration, &declarationUsed, &why)) {
    return Fail(error, "declaration: " + why);
  }
  if (!ParseVertexShaderFunction(function, functionAvailable, &result.version, &result.instructions, &functionUsed,
                                 &why)) {
    return Fail(error, "function: " + why);
  }
  // Keeps just the tokens the parsers consumed, declaration first, end tokens included. The hash
  // therefore covers the input layout as well as the instructions, and comment tokens count
  // towards it too.
  result.tokens.assign(declaration, declaration + declarationUsed);
  result.tokens.insert(result.tokens.end(), function, function + functionUsed);
  result.hash = Hash(result.tokens);
  *code = std::move(result);
  return true;
}

// Registers come in declaration order and without duplicates, since the parser refuses to feed one
// twice.
std::vector<DWORD> FedInputs(const VertexShaderCode& code) {
  std::vector<DWORD> fed;
  for (const VertexElement& element : code.declaration.elements) fed.push_back(element.reg);
  return fed;
}

// ---- GLSL ----

namespace {

// Indexed by component number, for swizzles and write masks alike.
const char* const kComponents = "xyzw";

// The names must match what VertexShaderGlsl declares: `r` and `v` are locals of main, `c` is the
// uniform array.
std::string RegisterName(DWORD type, DWORD number) {
  switch (type) {
    case D3DSPR_TEMP: return "r" + std::to_string(number);
    case D3DSPR_INPUT: return "v" + std::to_string(number);
    case D3DSPR_CONST: return "c[" + std::to_string(number) + "]";
    default: return "vec4(0.0)";
  }
}

// The register `row` places after the source's own, as the matrix macros read it.
std::string Register(const ShaderSource& source, DWORD row) {
  if (source.relative) return "Rc(a0 + " + std::to_string(source.number + row) + ")";
  return RegisterName(source.type, source.number + row);
}

// Gives the operand as a GLSL vec4 expression. A negated operand is put in parentheses so that
// callers can append a selector or place it next to any operator: -c4 with swizzle wzyx becomes
// (-c[4].wzyx).
std::string Source(const ShaderSource& source, DWORD row = 0) {
  std::string text = Register(source, row);
  if (source.swizzle != std::array<std::uint8_t, 4>{0, 1, 2, 3}) {
    text += '.';
    for (std::uint8_t c : source.swizzle) text += kComponents[c];
  }
  return source.negate ? "(-" + text + ")" : text;
}

// These are local variables of the generated main, copied to the real GL outputs at its end.
std::string Destination(const ShaderDestination& d) {
  switch (d.type) {
    case D3DSPR_TEMP: return "r" + std::to_string(d.number);
    case D3DSPR_RASTOUT: return d.number == 0 ? "oPos" : d.number == 1 ? "oFog" : "oPts";
    case D3DSPR_ATTROUT: return "oD" + std::to_string(d.number);
    case D3DSPR_TEXCRDOUT: return "oT[" + std::to_string(d.number) + "]";
    default: return "oPts";
  }
}

// Builds the right-hand side as a full vec4, so the caller can pick components by mask whatever
// the opcode; scalar results are repeated in all four. A matrix macro also narrows `*mask`, so the
// caller must read the mask after this call.
std::string Expression(const ShaderInstruction& in, std::uint8_t* mask) {
  const auto& s = in.sources;
  // Makes one dot product per matrix row and removes from the mask the components that have no
  // row. An m4x3 with mask xyzw goes from 15 to 7, so w of the destination keeps its old value.
  const auto dots = [&](int rows, bool three) {
    std::string text = "vec4(";
    for (int row = 0; row < 4; ++row) {
      if (row > 0) text += ", ";
      if (row >= rows) {
        // Only completes the vec4; the narrowed mask keeps this component from being copied.
        text += "0.0";
      } else if (three) {
        text += "dot(" + Source(s[0]) + ".xyz, " + Source(s[1], static_cast<DWORD>(row)) + ".xyz)";
      } else {
        text += "dot(" + Source(s[0]) + ", " + Source(s[1], static_cast<DWORD>(row)) + ")";
      }
    }
    *mask &= static_cast<std::uint8_t>((1u << rows) - 1);
    return text + ")";
  };
  switch (in.opcode) {
    case D3DSIO_MOV: return Source(s[0]);
    case D3DSIO_ADD: return Source(s[0]) + " + " + Source(s[1]);
    case D3DSIO_SUB: return Source(s[0]) + " - " + Source(s[1]);
    case D3DSIO_MAD: return Source(s[0]) + " * " + Source(s[1]) + " + " + Source(s[2]);
    case D3DSIO_MUL: return Source(s[0]) + " * " + Source(s[1]);
    // The scalar operations read the fourth component after the swizzle, so a source written as
    // c2.x, stored as xxxx, still delivers x through .w.
    case D3DSIO_RCP: return "vec4(Rcp(" + Source(s[0]) + ".w))";
    case D3DSIO_RSQ: return "vec4(inversesqrt(abs(" + Source(s[0]) + ".w)))";
    case D3DSIO_DP3: return "vec4(dot(" + Source(s[0]) + ".xyz, " + Source(s[1]) + ".xyz))";
    case D3DSIO_DP4: return "vec4(dot(" + Source(s[0]) + ", " + Source(s[1]) + "))";
    case D3DSIO_MIN: return "min(" + Source(s[0]) + ", " + Source(s[1]) + ")";
    case D3DSIO_MAX: return "max(" + Source(s[0]) + ", " + Source(s[1]) + ")";
    // The comparison gives a bvec4, and the vec4 constructor turns true into 1.0 and false into
    // 0.0.
    case D3DSIO_SLT: return "vec4(lessThan(" + Source(s[0]) + ", " + Source(s[1]) + "))";
    case D3DSIO_SGE: return "vec4(greaterThanEqual(" + Source(s[0]) + ", " + Source(s[1]) + "))";
    case D3DSIO_EXP: return "vec4(exp2(" + Source(s[0]) + ".w))";
    // Unlike exp, this fills the four components with different values; see the Expp helper in the
    // generated text.
    case D3DSIO_EXPP: return "Expp(" + Source(s[0]) + ".w)";
    case D3DSIO_LOG: return "vec4(log2(abs(" + Source(s[0]) + ".w)))";
    case D3DSIO_LOGP: return "Logp(" + Source(s[0]) + ".w)";
    case D3DSIO_LIT: return "Lit(" + Source(s[0]) + ")";
    case D3DSIO_DST: return "vec4(1.0, " + Source(s[0]) + ".y * " + Source(s[1]) + ".y, " + Source(s[0]) + ".z, " +
                            Source(s[1]) + ".w)";
    case D3DSIO_FRC: return "fract(" + Source(s[0]) + ")";
    case D3DSIO_M4x4: return dots(4, false);
    case D3DSIO_M4x3: return dots(3, false);
    case D3DSIO_M3x4: return dots(4, true);
    case D3DSIO_M3x3: return dots(3, true);
    case D3DSIO_M3x2: return dots(2, true);
    default: return "";
  }
}

}  // namespace

// Writes the complete shader: declarations, helpers, then main with one block per instruction.
// `code` must come from a successful parse, because register numbers are used as array indexes
// unchecked. The attribute names a_v0 and up, the array `c` and u_viewport are what the drawing
// side has to supply. Constants loaded by the declaration are not written into the text; their
// values must arrive through `c`.
std::string VertexShaderGlsl(const VertexShaderCode& code, const ShaderOutputs& outputs) {
  std::ostringstream s;
  s << "#version 120\n";
  std::array<bool, kVertexShaderInputs> fed{};
  std::array<DWORD, kVertexShaderInputs> type{};
  for (const VertexElement& element : code.declaration.elements) {
    fed[element.reg] = true;
    type[element.reg] = element.type;
    s << "attribute vec4 a_v" << element.reg << ";\n";
  }
  // A program without relative reads declares the registers up to the highest it names: GL
  // then keeps (and copies per draw) only those.
  DWORD constants = 1;
  // One relative read anywhere is enough to need the whole constant file, as the index depends on
  // vertex data or constants at run time.
  bool relative = false;
  for (const ShaderInstruction& in : code.instructions) {
    for (int i = 0; i < in.sourceCount; ++i) {
      const ShaderSource& source = in.sources[i];
      if (source.type != D3DSPR_CONST) continue;
      relative = relative || source.relative;
      // The row counts have to agree with matrixRows in kOps. An m4x4 starting at c8 reads up to
      // c11, so the array needs 8 + 4 = 12 entries. The count starts at 1 because GLSL does not
      // allow an empty array.
      const DWORD rows = (i == 1 && in.opcode >= D3DSIO_M4x4 && in.opcode <= D3DSIO_M3x2)
                             ? (in.opcode == D3DSIO_M4x4 || in.opcode == D3DSIO_M3x4 ? 4 : in.opcode == D3DSIO_M3x2 ? 2 : 3)
                             : 1;
      constants = std::max(constants, source.number + rows);
    }
  }
  if (relative) constants = kVertexShaderConstants;
  s << "uniform vec4 c[" << constants << "];\n"
    << "uniform vec4 u_viewport;\n"
       "varying vec4 v_diffuse;\n"
       "varying vec4 v_specular;\n"
       "varying float v_fog;\n";
  // A negative entry means the stage takes no coordinate from the shader. The loop at the end of
  // main uses the same test, so each varying declared here is also written.
  for (std::size_t i = 0; i < outputs.stageTexCoord.size(); ++i) {
    if (outputs.stageTexCoord[i] >= 0) s << "varying vec2 v_tex" << i << ";\n";
  }
  // Relative reads outside the file give zero.
  if (relative) {
    s << "vec4 Rc(int i) {\n"
         "  if (i < 0 || i >= " << kVertexShaderConstants << ") return vec4(0.0);\n"
         "  return c[i];\n"
         "}\n";
  }
  // Expp(2.5) gives (4, 0.5, 5.657, 1) and Logp(10.0) gives (3, 1.25, 3.322, 1), the second being
  // 10 / 8. Rcp returns exactly 1 for 1. Lit calls pow only with a positive base, because GLSL
  // leaves other bases undefined.
  s << "float Rcp(float f) { return f == 1.0 ? 1.0 : 1.0 / f; }\n"
       "vec4 Expp(float f) { float i = floor(f); return vec4(exp2(i), f - i, exp2(f), 1.0); }\n"
       "vec4 Logp(float f) {\n"
       "  float a = abs(f);\n"
       "  float e = floor(log2(a));\n"
       "  return vec4(e, a / exp2(e), log2(a), 1.0);\n"
       "}\n"
       "vec4 Lit(vec4 s) {\n"
       "  vec4 d = vec4(1.0, 0.0, 0.0, 1.0);\n"
       "  float power = clamp(s.w, -127.9961, 127.9961);\n"
       "  if (s.x > 0.0) {\n"
       "    d.y = s.x;\n"
       "    if (s.y > 0.0) d.z = pow(s.y, power);\n"
       "  }\n"
       "  return d;\n"
       "}\n"
       "void main() {\n";
  // Every input gets a local, fed or not, so instructions can name any of them.
  for (DWORD reg = 0; reg < kVertexShaderInputs; ++reg) {
    s << "  vec4 v" << reg << " = ";
    // Colours arrive as Direct3D's BGRA bytes; an input nothing feeds reads (0, 0, 0, 1).
    if (!fed[reg]) {
      s << "vec4(0.0, 0.0, 0.0, 1.0);\n";
    } else if (type[reg] == D3DVSDT_D3DCOLOR) {
      s << "a_v" << reg << ".zyxw;\n";
    } else {
      s << "a_v" << reg << ";\n";
    }
  }
  // Starting at zero gives a defined value to a program that reads a temporary before writing it.
  for (DWORD reg = 0; reg < kVertexShaderTemps; ++reg) s << "  vec4 r" << reg << " = vec4(0.0);\n";
  // The starting values stand for outputs the program never writes: a shader that sets no colour
  // yields white diffuse, black specular and a fog factor of 1.
  s << "  int a0 = 0;\n"
       "  vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n"
       "  vec4 oFog = vec4(1.0);\n"
       "  vec4 oPts = vec4(0.0);\n"
       "  vec4 oD0 = vec4(1.0);\n"
       "  vec4 oD1 = vec4(0.0);\n"
       "  vec4 oT[" << kVertexShaderTexCoords << "];\n"
    << "  for (int i = 0; i < " << kVertexShaderTexCoords << "; ++i) oT[i] = vec4(0.0, 0.0, 0.0, 1.0);\n";
  for (const ShaderInstruction& in : code.instructions) {
    if (in.opcode == D3DSIO_NOP) continue;
    if (in.destination.type == D3DSPR_ADDR) {
      // vs.1.1 rounds the address towards minus infinity.
      s << "  a0 = int(floor(" << Source(in.sources[0]) << ".x));\n";
      continue;
    }
    // A copy, because Expression may clear bits in it.
    std::uint8_t mask = in.destination.mask;
    const std::string expression = Expression(in, &mask);
    // Happens when a macro has no row for any requested component: m3x2 into r0.zw leaves 12 & 3 =
    // 0. Going on would emit an empty selector, which is not valid GLSL.
    if (mask == 0) continue;
    std::string components;
    for (int c = 0; c < 4; ++c) {
      if (mask & (1u << c)) components += kComponents[c];
    }
    // Every operand is read before the destination is written, as in one instruction.
    s << "  { vec4 t = " << expression << "; " << Destination(in.destination) << "." << components << " = t."
      << components << "; }\n";
  }
  // Depth 0..1 becomes GL's -1..1, y turns downwards with the stored rows, and pixel centres
  // move as in the fixed pipeline.
  s << "  gl_Position = vec4(oPos.x + oPos.w / u_viewport.z, oPos.w / u_viewport.w - oPos.y,\n"
       "                     2.0 * oPos.z - oPos.w, oPos.w);\n"
       "  v_diffuse = clamp(oD0, 0.0, 1.0);\n"
       "  v_specular = clamp(oD1, 0.0, 1.0);\n"
    << "  v_fog = " << (outputs.fogFromDepth ? "oPos.w" : "clamp(oFog.x, 0.0, 1.0)") << ";\n";
  for (std::size_t i = 0; i < outputs.stageTexCoord.size(); ++i) {
    const int set = outputs.stageTexCoord[i];
    // Set numbers above 7 read oT[7]. Several stages may use the same set, and just x and y are
    // passed on.
    if (set >= 0) s << "  v_tex" << i << " = oT[" << std::min(set, 7) << "].xy;\n";
  }
  s << "}\n";
  return s.str();
}

}  // namespace plat::d3d8
