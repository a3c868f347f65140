/*
 * Turns effect text into an EffectModel of parameters, techniques, passes and state assignments.
 * ParseEffect checks the size and hands the text to a Parser, which pulls tokens one at a time
 * from a Lexer and descends from technique to pass to assignment. State names and values are
 * looked up in constant tables that map them to Direct3D 8 numbers, while shader blocks are cut
 * out raw and given to the assembler. Parsing stops at the first construct that fails, with its
 * message in the shared error list. Parameters must be declared before the pass that uses them,
 * because lookups see just what has been parsed so far.
 */
#include "platform/d3dx/effect_parse.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "platform/d3d8/vertex_shader.h"
#include "platform/d3dx/shader_assemble.h"

namespace plat::d3dx {
namespace {

// ---- state names ----

struct Named {
  const char* name;
  DWORD value;
};

// Decides how Value reads the right-hand side: Bool takes true or false, Enum takes a name from
// the row's table, and both also take a plain number. Int and Float take numbers only, and Float
// alone changes how the digits are read.
enum class ValueKind { Bool, Int, Float, Enum };

// One assignable state. The type number is unique only within its own table, since render states
// and texture-stage states are numbered separately, so whoever stores it must also store which
// table it came from.
struct StateName {
  const char* name;
  DWORD type;
  ValueKind kind;
  // Filled for Enum rows and left empty for the others. An empty span makes Find return null, so a
  // Bool row accepts no names beyond true and false.
  std::span<const Named> values;
};

constexpr Named kCompare[] = {{"Never", D3DCMP_NEVER},     {"Less", D3DCMP_LESS},         {"Equal", D3DCMP_EQUAL},
                              {"LessEqual", D3DCMP_LESSEQUAL}, {"Greater", D3DCMP_GREATER}, {"NotEqual", D3DCMP_NOTEQUAL},
                              {"GreaterEqual", D3DCMP_GREATEREQUAL}, {"Always", D3DCMP_ALWAYS}};
constexpr Named kBlend[] = {{"Zero", D3DBLEND_ZERO},
                            {"One", D3DBLEND_ONE},
                            {"SrcColor", D3DBLEND_SRCCOLOR},
                            {"InvSrcColor", D3DBLEND_INVSRCCOLOR},
                            {"SrcAlpha", D3DBLEND_SRCALPHA},
                            {"InvSrcAlpha", D3DBLEND_INVSRCALPHA},
                            {"DestAlpha", D3DBLEND_DESTALPHA},
                            {"InvDestAlpha", D3DBLEND_INVDESTALPHA},
                            {"DestColor", D3DBLEND_DESTCOLOR},
                            {"InvDestColor", D3DBLEND_INVDESTCOLOR},
                            {"SrcAlphaSat", D3DBLEND_SRCALPHASAT},
                            {"BothSrcAlpha", D3DBLEND_BOTHSRCALPHA},
                            {"BothInvSrcAlpha", D3DBLEND_BOTHINVSRCALPHA}};
constexpr Named kBlendOp[] = {{"Add", D3DBLENDOP_ADD}, {"Subtract", D3DBLENDOP_SUBTRACT},
                              {"RevSubtract", D3DBLENDOP_REVSUBTRACT}, {"Min", D3DBLENDOP_MIN}, {"Max", D3DBLENDOP_MAX}};
constexpr Named kCull[] = {{"None", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}};
constexpr Named kFill[] = {{"Point", D3DFILL_POINT}, {"Wireframe", D3DFILL_WIREFRAME}, {"Solid", D3DFILL_SOLID}};
constexpr Named kShade[] = {{"Flat", D3DSHADE_FLAT}, {"Gouraud", D3DSHADE_GOURAUD}};
constexpr Named kFog[] = {{"None", D3DFOG_NONE}, {"Exp", D3DFOG_EXP}, {"Exp2", D3DFOG_EXP2}, {"Linear", D3DFOG_LINEAR}};
// True and False are spelled out because ZEnable is a three-way enum in Direct3D 8 rather than a
// plain switch. Value also accepts the two words for this state before it reaches the table.
constexpr Named kZ[] = {{"False", D3DZB_FALSE}, {"True", D3DZB_TRUE}, {"UseW", D3DZB_USEW}};
constexpr Named kMaterialSource[] = {{"Material", D3DMCS_MATERIAL}, {"Color1", D3DMCS_COLOR1}, {"Color2", D3DMCS_COLOR2}};
constexpr Named kTextureOp[] = {{"Disable", D3DTOP_DISABLE},
                                {"SelectArg1", D3DTOP_SELECTARG1},
                                {"SelectArg2", D3DTOP_SELECTARG2},
                                {"Modulate", D3DTOP_MODULATE},
                                {"Modulate2x", D3DTOP_MODULATE2X},
                                {"Modulate4x", D3DTOP_MODULATE4X},
                                {"Add", D3DTOP_ADD},
                                {"AddSigned", D3DTOP_ADDSIGNED},
                                {"AddSigned2x", D3DTOP_ADDSIGNED2X},
                                {"Subtract", D3DTOP_SUBTRACT},
                                {"AddSmooth", D3DTOP_ADDSMOOTH},
                                {"BlendDiffuseAlpha", D3DTOP_BLENDDIFFUSEALPHA},
                                {"BlendTextureAlpha", D3DTOP_BLENDTEXTUREALPHA},
                                {"BlendFactorAlpha", D3DTOP_BLENDFACTORALPHA},
                                {"BlendCurrentAlpha", D3DTOP_BLENDCURRENTALPHA},
                                {"DotProduct3", D3DTOP_DOTPRODUCT3},
                                {"MultiplyAdd", D3DTOP_MULTIPLYADD},
                                {"Lerp", D3DTOP_LERP}};
// One name stands for one argument. There is no syntax for joining a name with modifier flags, so
// a combined value has to be written as a number.
constexpr Named kTextureArg[] = {{"Diffuse", D3DTA_DIFFUSE}, {"Current", D3DTA_CURRENT}, {"Texture", D3DTA_TEXTURE},
                                 {"TFactor", D3DTA_TFACTOR}, {"Specular", D3DTA_SPECULAR}};
constexpr Named kAddress[] = {{"Wrap", D3DTADDRESS_WRAP}, {"Mirror", D3DTADDRESS_MIRROR}, {"Clamp", D3DTADDRESS_CLAMP},
                              {"Border", D3DTADDRESS_BORDER}, {"MirrorOnce", D3DTADDRESS_MIRRORONCE}};
constexpr Named kFilter[] = {{"None", D3DTEXF_NONE}, {"Point", D3DTEXF_POINT}, {"Linear", D3DTEXF_LINEAR},
                             {"Anisotropic", D3DTEXF_ANISOTROPIC}};

// States that take no index. Assignment searches this table before the stage table, so a name
// added to both would resolve to the render state. The kind must match what the device expects in
// the DWORD: a Float row stores a bit pattern, an Int row stores the integer itself.
constexpr StateName kRenderStates[] = {
    {"ZEnable", D3DRS_ZENABLE, ValueKind::Enum, kZ},
    {"FillMode", D3DRS_FILLMODE, ValueKind::Enum, kFill},
    {"ShadeMode", D3DRS_SHADEMODE, ValueKind::Enum, kShade},
    {"ZWriteEnable", D3DRS_ZWRITEENABLE, ValueKind::Bool, {}},
    {"AlphaTestEnable", D3DRS_ALPHATESTENABLE, ValueKind::Bool, {}},
    {"SrcBlend", D3DRS_SRCBLEND, ValueKind::Enum, kBlend},
    {"DestBlend", D3DRS_DESTBLEND, ValueKind::Enum, kBlend},
    {"CullMode", D3DRS_CULLMODE, ValueKind::Enum, kCull},
    {"ZFunc", D3DRS_ZFUNC, ValueKind::Enum, kCompare},
    {"AlphaRef", D3DRS_ALPHAREF, ValueKind::Int, {}},
    {"AlphaFunc", D3DRS_ALPHAFUNC, ValueKind::Enum, kCompare},
    {"DitherEnable", D3DRS_DITHERENABLE, ValueKind::Bool, {}},
    {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE, ValueKind::Bool, {}},
    {"FogEnable", D3DRS_FOGENABLE, ValueKind::Bool, {}},
    {"SpecularEnable", D3DRS_SPECULARENABLE, ValueKind::Bool, {}},
    {"FogColor", D3DRS_FOGCOLOR, ValueKind::Int, {}},
    {"FogTableMode", D3DRS_FOGTABLEMODE, ValueKind::Enum, kFog},
    {"FogStart", D3DRS_FOGSTART, ValueKind::Float, {}},
    {"FogEnd", D3DRS_FOGEND, ValueKind::Float, {}},
    {"FogDensity", D3DRS_FOGDENSITY, ValueKind::Float, {}},
    {"ZBias", D3DRS_ZBIAS, ValueKind::Int, {}},
    {"RangeFogEnable", D3DRS_RANGEFOGENABLE, ValueKind::Bool, {}},
    {"TextureFactor", D3DRS_TEXTUREFACTOR, ValueKind::Int, {}},
    {"Clipping", D3DRS_CLIPPING, ValueKind::Bool, {}},
    {"Lighting", D3DRS_LIGHTING, ValueKind::Bool, {}},
    {"Ambient", D3DRS_AMBIENT, ValueKind::Int, {}},
    {"FogVertexMode", D3DRS_FOGVERTEXMODE, ValueKind::Enum, kFog},
    {"ColorVertex", D3DRS_COLORVERTEX, ValueKind::Bool, {}},
    {"LocalViewer", D3DRS_LOCALVIEWER, ValueKind::Bool, {}},
    {"NormalizeNormals", D3DRS_NORMALIZENORMALS, ValueKind::Bool, {}},
    {"DiffuseMaterialSource", D3DRS_DIFFUSEMATERIALSOURCE, ValueKind::Enum, kMaterialSource},
    {"SpecularMaterialSource", D3DRS_SPECULARMATERIALSOURCE, ValueKind::Enum, kMaterialSource},
    {"AmbientMaterialSource", D3DRS_AMBIENTMATERIALSOURCE, ValueKind::Enum, kMaterialSource},
    {"EmissiveMaterialSource", D3DRS_EMISSIVEMATERIALSOURCE, ValueKind::Enum, kMaterialSource},
    {"PointSize", D3DRS_POINTSIZE, ValueKind::Float, {}},
    {"ColorWriteEnable", D3DRS_COLORWRITEENABLE, ValueKind::Int, {}},
    {"BlendOp", D3DRS_BLENDOP, ValueKind::Enum, kBlendOp},
};

// States that belong to a texture stage and so need "[0]" to "[7]" after the name. "Texture" is
// absent because Assignment handles it separately, as its value is a parameter and not a DWORD.
constexpr StateName kStageStates[] = {
    {"ColorOp", D3DTSS_COLOROP, ValueKind::Enum, kTextureOp},
    {"ColorArg1", D3DTSS_COLORARG1, ValueKind::Enum, kTextureArg},
    {"ColorArg2", D3DTSS_COLORARG2, ValueKind::Enum, kTextureArg},
    {"AlphaOp", D3DTSS_ALPHAOP, ValueKind::Enum, kTextureOp},
    {"AlphaArg1", D3DTSS_ALPHAARG1, ValueKind::Enum, kTextureArg},
    {"AlphaArg2", D3DTSS_ALPHAARG2, ValueKind::Enum, kTextureArg},
    {"TexCoordIndex", D3DTSS_TEXCOORDINDEX, ValueKind::Int, {}},
    {"AddressU", D3DTSS_ADDRESSU, ValueKind::Enum, kAddress},
    {"AddressV", D3DTSS_ADDRESSV, ValueKind::Enum, kAddress},
    {"AddressW", D3DTSS_ADDRESSW, ValueKind::Enum, kAddress},
    {"BorderColor", D3DTSS_BORDERCOLOR, ValueKind::Int, {}},
    {"MagFilter", D3DTSS_MAGFILTER, ValueKind::Enum, kFilter},
    {"MinFilter", D3DTSS_MINFILTER, ValueKind::Enum, kFilter},
    {"MipFilter", D3DTSS_MIPFILTER, ValueKind::Enum, kFilter},
    {"MipMapLodBias", D3DTSS_MIPMAPLODBIAS, ValueKind::Float, {}},
    {"MaxMipLevel", D3DTSS_MAXMIPLEVEL, ValueKind::Int, {}},
};

// Input types for the "vN = TYPE" lines of a decl block, in the form that D3DVSD_REG takes as its
// second argument.
constexpr Named kDeclarationTypes[] = {{"float1", D3DVSDT_FLOAT1}, {"float2", D3DVSDT_FLOAT2},
                                       {"float3", D3DVSDT_FLOAT3}, {"float4", D3DVSDT_FLOAT4},
                                       {"d3dcolor", D3DVSDT_D3DCOLOR}, {"ubyte4", D3DVSDT_UBYTE4},
                                       {"short2", D3DVSDT_SHORT2}, {"short4", D3DVSDT_SHORT4}};

// Compares without regard to case, for keywords, state names and value names. Parameter names
// don't go through it: they are compared exactly, so "Tex" and "tex" are two parameters.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for negative values, which a byte above 0x7F
    // becomes where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Linear search by name over an array or a span, returning a pointer into the table or null. The
// tables are constants with static lifetime, so callers may keep the result.
template <class Table>
const auto* Find(const Table& table, std::string_view name) {
  for (const auto& row : table) {
    if (SameName(row.name, name)) return &row;
  }
  // The cast gives this return the same pointer type as the one in the loop, which the deduced
  // return type requires. The subscript sits inside decltype and is not evaluated, so an empty
  // span is fine here.
  return static_cast<decltype(&table[0])>(nullptr);
}

// ---- lexer ----

struct Token {
  enum class Kind { End, Name, Number, Punct } kind = Kind::End;
  std::string text;
  // Line on which the token starts, counted from 1; error messages take it from here.
  int line = 1;
};

// Splits the text on demand and counts lines as it goes. It holds a view, so the text must outlive
// it, but tokens own copies of their characters. m_line must grow by one for every newline that
// m_pos passes, whichever method moves it.
class Lexer {
public:
  explicit Lexer(std::string_view text) : m_text(text) {}

  Token Next() {
    SkipSpace();
    Token token;
    // Taken after SkipSpace, so a token that follows blank lines or comments reports its own line
    // and not that of the token before it.
    token.line = m_line;
    // At the end the position stays put, so further calls keep returning End with an empty text.
    if (m_pos >= m_text.size()) return token;
    const char c = m_text[m_pos];
    const auto isName = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const std::size_t start = m_pos;
      while (m_pos < m_text.size() && isName(m_text[m_pos])) ++m_pos;
      token.kind = Token::Kind::Name;
      token.text = m_text.substr(start, m_pos - start);
      return token;
    }
    // A sign or a dot starts a number even with no digit behind it. A lone "-" therefore comes out
    // as a Number token and is refused later by Integer or FloatValue.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      const std::size_t start = m_pos++;
      // Takes letters too, so that "0xFF00FF00" stays one token. A sign is taken only straight
      // after an e, which keeps "1.5e-3" whole but splits "1-2" into "1" and "-2". Looking one
      // character back is within bounds because the first character has already been consumed.
      while (m_pos < m_text.size() && (isName(m_text[m_pos]) || m_text[m_pos] == '.' ||
                                      ((m_text[m_pos] == '-' || m_text[m_pos] == '+') &&
                                       (m_text[m_pos - 1] == 'e' || m_text[m_pos - 1] == 'E')))) {
        ++m_pos;
      }
      token.kind = Token::Kind::Number;
      token.text = m_text.substr(start, m_pos - start);
      return token;
    }
    // Whatever is left becomes a one-character Punct, unknown characters included. The parser
    // rejects those where it meets them, so the lexer itself has no error path.
    ++m_pos;
    token.kind = Token::Kind::Punct;
    token.text = std::string(1, c);
    return token;
  }

  // Runs Next and then puts back both position and line. Restoring only the position would count
  // the newlines in between twice.
  Token Peek() {
    const std::size_t pos = m_pos;
    const int line = m_line;
    Token token = Next();
    m_pos = pos;
    m_line = line;
    return token;
  }

  // The text up to the next "}", which is left for Next; false at the end of the text.
  bool Raw(std::string_view* raw, int* line) {
    *line = m_line;
    // Searches plain characters rather than tokens, so the first "}" ends the block even when it
    // stands inside an asm comment.
    const std::size_t end = m_text.find('}', m_pos);
    if (end == std::string_view::npos) return false;
    *raw = m_text.substr(m_pos, end - m_pos);
    // Next will not see these characters again, so their newlines are counted here to keep later
    // line numbers right.
    for (char c : *raw) m_line += c == '\n';
    m_pos = end;
    return true;
  }

private:
  // Skips white space and both comment styles, looping because they can follow each other in any
  // order. A "//" comment stops before its newline, which the next round then counts.
  void SkipSpace() {
    while (m_pos < m_text.size()) {
      const char c = m_text[m_pos];
      if (c == '\n') {
        ++m_line;
        ++m_pos;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++m_pos;
      } else if (m_text.substr(m_pos, 2) == "//") {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
      } else if (m_text.substr(m_pos, 2) == "/*") {
        const std::size_t end = m_text.find("*/", m_pos + 2);
        const std::size_t stop = end == std::string_view::npos ? m_text.size() : end + 2;
        for (std::size_t i = m_pos; i < stop; ++i) m_line += m_text[i] == '\n';
        m_pos = stop;
      } else {
        return;
      }
    }
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
  int m_line = 1;
};

// Reads the whole text as an integer or gives nullopt. Base 0 lets the prefix choose the radix:
// "31" and "0x1F" both give 31, "010" gives 8, and "08" is refused because the octal reading stops
// at the 8.
std::optional<long long> Integer(const std::string& text) {
  if (text.empty() || text.size() > 24) return std::nullopt;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would
  // otherwise look like a failure.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  // The end check refuses leftovers such as "12abc", and also a lone sign, where nothing is
  // converted and end stays at the start.
  if (end != text.c_str() + text.size() || errno != 0) return std::nullopt;
  return value;
}

// Like Integer, needs the whole text to convert: "1", ".5" and "1e-3" pass, while "1.0f" is
// refused because of its suffix.
std::optional<float> FloatValue(const std::string& text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// ---- parser ----

class Parser {
public:
  Parser(std::string_view text, EffectModel* model, std::vector<std::string>* errors)
      : m_lexer(text), m_model(model), m_errors(errors) {}

  // Reads top-level items until the text ends. Empty text succeeds here; ParseEffect is what
  // insists on at least one technique.
  bool Run() {
    while (true) {
      const Token token = m_lexer.Next();
      if (token.kind == Token::Kind::End) return true;
      if (token.kind == Token::Kind::Name && SameName(token.text, "technique")) {
        if (!Technique(token)) return false;
      } else if (token.kind == Token::Kind::Name && ParameterType(token.text)) {
        if (!Parameter(token)) return false;
      } else {
        return Error(token.line, "\"" + token.text + "\" is not a parameter or a technique");
      }
    }
  }

private:
  // Returns false so that a caller can report and fail in one statement. Each false from the
  // parser has to pass through here or add its own message, or ParseEffect would fail without
  // saying why.
  bool Error(int line, const std::string& what) {
    m_errors->push_back("effect line " + std::to_string(line) + ": " + what);
    return false;
  }

  // Doubles as the test for whether a top-level word starts a parameter. Run relies on it before
  // it calls Parameter.
  static std::optional<D3DXPARAMETERTYPE> ParameterType(const std::string& word) {
    if (SameName(word, "matrix")) return D3DXPT_MATRIX;
    if (SameName(word, "vector")) return D3DXPT_VECTOR;
    if (SameName(word, "float")) return D3DXPT_FLOAT;
    if (SameName(word, "texture")) return D3DXPT_TEXTURE;
    return std::nullopt;
  }

  // Consumes one token and requires it to be the given character. `after` is an earlier token
  // whose line is used when the text ends, since the end itself may lie many blank lines further
  // down.
  bool Expect(const char* punct, const Token& after) {
    const Token token = m_lexer.Next();
    if (token.kind == Token::Kind::Punct && token.text == punct) return true;
    if (token.kind == Token::Kind::End) return Error(after.line, std::string("\"") + punct + "\" missing at the end");
    return Error(token.line, std::string("\"") + punct + "\" expected, not \"" + token.text + "\"");
  }

  // Parses "TYPE name;" or "TYPE name : SEMANTIC;". The new entry goes at the end of the list, and
  // its position there is the index that textures and constants later store, so entries must not
  // be reordered or removed.
  bool Parameter(const Token& type) {
    const Token name = m_lexer.Next();
    if (name.kind != Token::Kind::Name) return Error(type.line, "a parameter needs a name");
    for (const EffectParameter& p : m_model->parameters) {
      if (p.name == name.text) return Error(name.line, "parameter \"" + name.text + "\" declared twice");
    }
    // Equality is enough, because the list grows by one entry at a time and is checked before each
    // push.
    if (m_model->parameters.size() == kMaxEffectParameters) return Error(name.line, "more than 256 parameters");
    // The dereference relies on Run having already matched this word as a type.
    EffectParameter parameter{name.text, "", *ParameterType(type.text)};
    Token next = m_lexer.Next();
    if (next.kind == Token::Kind::Punct && next.text == ":") {
      const Token semantic = m_lexer.Next();
      if (semantic.kind != Token::Kind::Name) return Error(semantic.line, "a semantic is a name");
      parameter.semantic = semantic.text;
      next = m_lexer.Next();
    }
    if (next.kind != Token::Kind::Punct || next.text != ";") return Error(next.line, "\";\" expected after a parameter");
    m_model->parameters.push_back(std::move(parameter));
    return true;
  }

  // Parses an optional name and a braced list of passes. The technique is built locally and added
  // to the model only once it is closed and has at least one pass. Names are not compared with
  // earlier techniques.
  bool Technique(const Token& keyword) {
    if (m_model->techniques.size() == kMaxEffectTechniques) return Error(keyword.line, "more than 64 techniques");
    EffectTechnique technique;
    Token token = m_lexer.Next();
    // Any word before the brace is the name, so "technique pass { ... }" declares a technique
    // called "pass".
    if (token.kind == Token::Kind::Name) {
      technique.name = token.text;
      token = m_lexer.Next();
    }
    if (token.kind != Token::Kind::Punct || token.text != "{") return Error(token.line, "\"{\" expected after technique");
    while (true) {
      token = m_lexer.Next();
      if (token.kind == Token::Kind::End) return Error(keyword.line, "technique not closed");
      if (token.kind == Token::Kind::Punct && token.text == "}") break;
      if (token.kind != Token::Kind::Name || !SameName(token.text, "pass")) {
        return Error(token.line, "\"" + token.text + "\" where a pass belongs");
      }
      if (technique.passes.size() == kMaxEffectPasses) return Error(token.line, "more than 16 passes");
      EffectPass pass;
      if (!Pass(token, &pass)) return false;
      technique.passes.push_back(std::move(pass));
    }
    if (technique.passes.empty()) return Error(keyword.line, "technique without passes");
    m_model->techniques.push_back(std::move(technique));
    return true;
  }

  // Fills `pass` until its closing brace. An empty pass is accepted, unlike an empty technique.
  bool Pass(const Token& keyword, EffectPass* pass) {
    Token token = m_lexer.Next();
    if (token.kind == Token::Kind::Name) {
      pass->name = token.text;
      token = m_lexer.Next();
    }
    if (token.kind != Token::Kind::Punct || token.text != "{") return Error(token.line, "\"{\" expected after pass");
    while (true) {
      token = m_lexer.Next();
      if (token.kind == Token::Kind::End) return Error(keyword.line, "pass not closed");
      if (token.kind == Token::Kind::Punct && token.text == "}") return true;
      if (token.kind != Token::Kind::Name) return Error(token.line, "\"" + token.text + "\" where a state belongs");
      if (!Assignment(token, pass)) return false;
    }
  }

  // "[n]" after a state name, when there is one.
  bool Index(const Token& name, std::optional<DWORD>* index) {
    // Peeks because the bracket is optional: without one, the "=" has to stay in place for the
    // Expect in Assignment. Returning true with `index` unset means "no index", and false means a
    // reported error.
    const Token next = m_lexer.Peek();
    if (next.kind != Token::Kind::Punct || next.text != "[") return true;
    m_lexer.Next();
    const Token number = m_lexer.Next();
    const auto value = Integer(number.text);
    // 255 is just a common upper limit that keeps the cast to DWORD lossless. Assignment applies
    // the tighter limit of each state, such as 7 for a stage.
    if (number.kind != Token::Kind::Number || !value || *value < 0 || *value > 255) {
      return Error(number.line, "\"" + name.text + "\" needs an index from 0");
    }
    *index = static_cast<DWORD>(*value);
    return Expect("]", number);
  }

  // Matches on text alone. That is enough because stored names come from Name tokens, and no
  // number, punctuation or end token can have the same text. The pointer is for immediate use, as
  // the list may move when it grows; the index is what gets stored.
  const EffectParameter* ParameterNamed(const Token& name, std::size_t* index) {
    for (std::size_t i = 0; i < m_model->parameters.size(); ++i) {
      if (m_model->parameters[i].name == name.text) {
        *index = i;
        return &m_model->parameters[i];
      }
    }
    return nullptr;
  }

  // Handles one "name[index] = value;" line. VertexShader, Texture and VertexShaderConstant come
  // first because their values have their own grammar; everything else goes through the state
  // tables. The index is read before the name is known, so each branch has to accept or refuse it
  // itself.
  bool Assignment(const Token& name, EffectPass* pass) {
    std::optional<DWORD> index;
    if (!Index(name, &index)) return false;
    if (!Expect("=", name)) return false;
    if (SameName(name.text, "VertexShader")) {
      if (index) return Error(name.line, "VertexShader takes no index");
      // A pass has room for one shader, so a repeat is an error. Repeated states, textures and
      // constants are instead appended in the order they are written.
      if (pass->shader.present) return Error(name.line, "a second VertexShader in one pass");
      if (!Shader(name, &pass->shader)) return false;
      return Expect(";", name);
    }
    if (SameName(name.text, "Texture")) {
      if (!index || *index >= 8) return Error(name.line, "Texture needs a stage from 0 to 7");
      const Token value = m_lexer.Next();
      std::size_t parameter = 0;
      const EffectParameter* p = ParameterNamed(value, &parameter);
      if (p == nullptr || p->type != D3DXPT_TEXTURE) return Error(value.line, "\"" + value.text + "\" is not a texture parameter");
      pass->textures.push_back(EffectTexture{*index, parameter});
      return Expect(";", value);
    }
    if (SameName(name.text, "VertexShaderConstant")) {
      // The missing index is tested first, as reading an empty optional would be undefined. The
      // stage checks in the other branches use the same order.
      if (!index || *index >= d3d8::kVertexShaderConstants) {
        return Error(name.line, "VertexShaderConstant needs a register from 0 to 95");
      }
      EffectConstant constant;
      constant.reg = *index;
      const Token value = m_lexer.Next();
      // A parenthesis means four literal floats, as in "(0, 0.5, 1, 1)"; otherwise the value names
      // a parameter. `literal` tells a reader which of `value` and `parameter` counts, the other
      // keeping its default.
      if (value.kind == Token::Kind::Punct && value.text == "(") {
        constant.literal = true;
        for (int i = 0; i < 4; ++i) {
          const Token number = m_lexer.Next();
          const auto f = FloatValue(number.text);
          if (number.kind != Token::Kind::Number || !f) return Error(number.line, "a constant is four numbers");
          constant.value[i] = *f;
          // Commas stand between the numbers, so none is expected after the fourth.
          if (i < 3 && !Expect(",", number)) return false;
        }
        if (!Expect(")", value)) return false;
      } else {
        const EffectParameter* p = ParameterNamed(value, &constant.parameter);
        if (p == nullptr || p->type == D3DXPT_TEXTURE) {
          return Error(value.line, "\"" + value.text + "\" is not a matrix, vector or float parameter");
        }
        // A matrix fills four registers from `reg` on. At c92 it takes c92 to c95 and fits; at c93
        // the sum is 97, past the 96 registers, and it is refused. Vectors and floats need no such
        // test, as the register check above covers them.
        if (p->type == D3DXPT_MATRIX && constant.reg + 4 > d3d8::kVertexShaderConstants) {
          return Error(value.line, "a matrix at c" + std::to_string(constant.reg) + " runs past c95");
        }
      }
      pass->constants.push_back(constant);
      return Expect(";", value);
    }
    const StateName* state = Find(kRenderStates, name.text);
    bool stage = false;
    if (state == nullptr) {
      state = Find(kStageStates, name.text);
      // Set only when the second lookup found something, so an unknown name still reaches the
      // error below with `state` null.
      stage = state != nullptr;
    }
    if (state == nullptr) return Error(name.line, "unknown state \"" + name.text + "\"");
    if (stage && (!index || *index >= 8)) return Error(name.line, "\"" + name.text + "\" needs a stage from 0 to 7");
    if (!stage && index) return Error(name.line, "\"" + name.text + "\" takes no index");
    const Token value = m_lexer.Next();
    const auto parsed = Value(*state, value);
    if (!parsed) return Error(value.line, "\"" + value.text + "\" is not a value of " + state->name);
    // Render states store stage 0, which means nothing without the `stage` flag beside it.
    pass->states.push_back(EffectState{stage, stage ? *index : 0, state->type, *parsed});
    return Expect(";", value);
  }

  // Converts one value token to the DWORD kept in the model, or gives nullopt when the token
  // doesn't suit the state's kind. Numbers are accepted for Bool and Enum states as well and are
  // not checked against the table of names.
  static std::optional<DWORD> Value(const StateName& state, const Token& value) {
    if (value.kind == Token::Kind::Name) {
      if (state.kind == ValueKind::Bool || state.kind == ValueKind::Enum) {
        if (state.kind == ValueKind::Bool || state.type == D3DRS_ZENABLE) {
          if (SameName(value.text, "true")) return TRUE;
          if (SameName(value.text, "false")) return FALSE;
        }
        if (const Named* named = Find(state.values, value.text)) return named->value;
      }
      return std::nullopt;
    }
    if (value.kind != Token::Kind::Number) return std::nullopt;
    if (state.kind == ValueKind::Float) {
      const auto f = FloatValue(value.text);
      if (!f) return std::nullopt;
      // Direct3D 8 takes float states as raw bits in a DWORD, so 1.0 is stored as 0x3F800000. A
      // numeric cast would store 1 instead.
      return std::bit_cast<DWORD>(*f);
    }
    const auto i = Integer(value.text);
    // Allows the signed and the unsigned 32-bit range together, so a colour such as 0xFFFFFFFF and
    // a negative such as -1 both pass, and both end up as 0xFFFFFFFF after the cast.
    if (!i || *i < -0x80000000ll || *i > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<DWORD>(*i);
  }

  // Parses "decl { ... } asm { ... }", where the decl part is optional, then assembles the asm
  // text and checks the result. On failure `shader` may be half filled, which does no harm because
  // the whole model is then discarded.
  bool Shader(const Token& keyword, EffectShader* shader) {
    shader->present = true;
    Token token = m_lexer.Next();
    if (token.kind == Token::Kind::Name && SameName(token.text, "decl")) {
      shader->declared = true;
      if (!Expect("{", token) || !Declaration(token, &shader->declaration)) return false;
      token = m_lexer.Next();
    }
    if (token.kind != Token::Kind::Name || !SameName(token.text, "asm")) {
      return Error(token.line, "VertexShader needs an asm block");
    }
    // Raw starts exactly where this leaves the lexer, just behind the brace. Consuming one more
    // token here would cut the first word off the shader text.
    if (!Expect("{", token)) return false;
    std::string_view text;
    int line = 0;
    if (!m_lexer.Raw(&text, &line)) return Error(token.line, "asm block not closed");
    m_lexer.Next();  // the closing brace
    // The starting line goes along so that the assembler can number its messages by the effect
    // text rather than by the block.
    AssembledShader assembled = AssembleVertexShader(text, line);
    if (!assembled.errors.empty()) {
      // Only "effect " is put in front, so the "line N:" part that the header describes has to
      // come from the assembler's own message. This is the one place where several errors can be
      // added at once.
      for (const std::string& e : assembled.errors) m_errors->push_back("effect " + e);
      return false;
    }
    shader->function = std::move(assembled.tokens);
    shader->constants = std::move(assembled.constants);
    // The device's own checks, so a shader it would refuse is reported here with its line.
    std::string why;
    // With a declaration, the whole shader is checked the way the device receives it: declaration,
    // then constants, then the end token. This is put together in a copy because the stored
    // declaration must stay without its end token. Without a decl there are no inputs to check
    // against, so just the function is parsed.
    if (shader->declared) {
      std::vector<DWORD> declaration = shader->declaration;
      declaration.insert(declaration.end(), shader->constants.begin(), shader->constants.end());
      declaration.push_back(D3DVSD_END());
      d3d8::VertexShaderCode code;
      if (!d3d8::ParseVertexShader(declaration.data(), declaration.size(), shader->function.data(),
                                   shader->function.size(), &code, &why)) {
        return Error(keyword.line, "the vertex shader is refused: " + why);
      }
    } else {
      DWORD version = 0;
      std::vector<d3d8::ShaderInstruction> instructions;
      if (!d3d8::ParseVertexShaderFunction(shader->function.data(), shader->function.size(), &version, &instructions,
                                           nullptr, &why)) {
        return Error(keyword.line, "the vertex shader is refused: " + why);
      }
    }
    return true;
  }

  // Turns the items of a decl block into declaration tokens, in the order written. Order carries
  // meaning, as each register's data follows the previous item's in the current stream. The end
  // token is left to whoever uses the list.
  bool Declaration(const Token& keyword, std::vector<DWORD>* tokens) {
    // Set by the first stream line and never cleared. Inputs and skips need a stream to belong to,
    // so either one before that point is an error.
    bool stream = false;
    while (true) {
      const Token item = m_lexer.Next();
      if (item.kind == Token::Kind::End) return Error(keyword.line, "decl not closed");
      if (item.kind == Token::Kind::Punct && item.text == "}") break;
      if (item.kind != Token::Kind::Name) return Error(item.line, "\"" + item.text + "\" in a decl");
      if (SameName(item.text, "stream") || SameName(item.text, "skip")) {
        const Token number = m_lexer.Next();
        const auto value = Integer(number.text);
        // Stream numbers go up to 7 and skips up to 15; the one limit serves both the check and
        // the message.
        const long long limit = SameName(item.text, "stream") ? 7 : 15;
        if (number.kind != Token::Kind::Number || !value || *value < 0 || *value > limit) {
          return Error(number.line, item.text + " takes a number from 0 to " + std::to_string(limit));
        }
        if (SameName(item.text, "stream")) {
          tokens->push_back(D3DVSD_STREAM(static_cast<DWORD>(*value)));
          stream = true;
        } else {
          if (!stream) return Error(item.line, "skip before a stream");
          tokens->push_back(D3DVSD_SKIP(static_cast<DWORD>(*value)));
        }
      } else {
        // vN = TYPE
        const auto reg = item.text.size() >= 2 && (item.text[0] == 'v' || item.text[0] == 'V')
                             ? Integer(item.text.substr(1))
                             : std::nullopt;
        // The digits after the v go through Integer, so "v3" gives 3, while "velocity" fails
        // because "elocity" is no number. A bare "v" is too short and gives nullopt as well.
        if (!reg || *reg < 0 || *reg >= static_cast<long long>(d3d8::kVertexShaderInputs)) {
          return Error(item.line, "\"" + item.text + "\" is not an input register v0 to v15");
        }
        if (!stream) return Error(item.line, "an input before a stream");
        if (!Expect("=", item)) return false;
        const Token type = m_lexer.Next();
        const Named* named = Find(kDeclarationTypes, type.text);
        if (type.kind != Token::Kind::Name || named == nullptr) {
          return Error(type.line, "\"" + type.text + "\" is not an input type");
        }
        tokens->push_back(D3DVSD_REG(static_cast<DWORD>(*reg), named->value));
      }
      if (!Expect(";", item)) return false;
    }
    if (!stream) return Error(keyword.line, "decl without a stream");
    return true;
  }

  // Held by value, so the parse position lives and ends with the parser. The model and the error
  // list belong to the caller.
  Lexer m_lexer;
  EffectModel* m_model;
  std::vector<std::string>* m_errors;
};

}  // namespace

// Parses into a local model and moves it out at the very end, so `*model` is untouched on failure.
// Messages are appended to `errors`, which is not cleared first. The result keeps no reference to
// `text`.
bool ParseEffect(std::string_view text, EffectModel* model, std::vector<std::string>* errors) {
  EffectModel result;
  // Checked before any parsing, and exactly 1 MiB still passes.
  if (text.size() > kMaxEffectBytes) {
    errors->push_back("effect line 1: the effect is larger than 1 MiB");
    return false;
  }
  Parser parser(text, &result, errors);
  if (!parser.Run()) return false;
  // Parameters alone are not an effect, so a text holding just declarations, or nothing at all,
  // fails here.
  if (result.techniques.empty()) {
    errors->push_back("effect line 1: no technique");
    return false;
  }
  *model = std::move(result);
  return true;
}

}  // namespace plat::d3dx
