/*
 * Builds avatar objects from XML through SAX callbacks. The parser fills a table of element-name
 * hashes and gives it to a new handler for each parse. A start tag creates its object in a pending
 * slot, one slot for each type, and pushes its code on a stack; the end tag checks and pops that
 * code, and Link attaches the object to the pending parent or to the registry. Children are thus
 * attached before their parent closes, and an avatar reaches the registry complete. Nesting errors
 * and refused elements leave the callbacks as exceptions.
 */
#include "avatars/av_xml_parser.h"

#include <xercesc/sax/SAXParseException.hpp>

#include "avatars/avatar_emotes_mgr.h"
#include "core/xml_utils.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"

namespace {

// GetAVDElementName indexes this by code, so the order must follow the AVD codes. A name left out
// would shift the later ones and leave a null pointer at the end.
constexpr const char* kElementNames[AVDEndMarker + 1] = {
    "AvatarData", "Avatar", "BaseMesh", "Item", "Mesh", "Texture", "Join",
    "ColorPalette", "Color", "Animation", "Set", "Emote", "Limit", "AL",
};

// "Animation" and "Set" have names but no row: the reader does not build them.
constexpr int kLookupCodes[kAVDLookupRows] = {
    AVDAvatarData, AVDAvatar, AVDBaseMesh, AVDItem, AVDMesh, AVDTexture,
    AVDJoin, AVDColorPalette, AVDColor, AVDEmote, AVDLimit, AVDEndMarker,
};

constexpr std::size_t kMaxElementName = 63;

std::string Narrow(const XMLCh* text) {
  std::string narrow = text ? plat::WideToUtf8(plat::Utf16ToWide(text)) : std::string();
  // The limit counts UTF-8 bytes, not characters. LookupCode cuts at the same length, so both work
  // on the same name.
  if (narrow.size() > kMaxElementName) narrow.resize(kMaxElementName);
  return narrow;
}

// An absent or empty value leaves the field as it is.
void ReadInt(const xercesc::Attributes& attrs, const char* name, std::int32_t& value) {
  LONG read = 0;
  if (CXMLHandlerXerces::GetAttributeLong(attrs, name, &read)) value = read;
}

// The text attributes of one element are read through one value: an absent attribute repeats
// the element's previous text attribute, as stored avatar files expect.
class TextReader {
public:
  explicit TextReader(const xercesc::Attributes& attrs) : m_attrs(attrs) {}
  // A failed read keeps the previous text, which makes the order of the Read calls matter: a mesh
  // with DisplayName "Hat" and no ParentBone gets "Hat" for both. If the first attribute is
  // absent, the result is empty.
  std::wstring Read(const char* name) {
    (void)CXMLHandlerXerces::GetAttributeString(m_attrs, name, &m_text);
    return m_text.str();
  }

private:
  // Held by reference, so a reader must not outlive the callback that received the attributes.
  const xercesc::Attributes& m_attrs;
  CString m_text;
};

}  // namespace

// A code outside the table gives an empty string, so callers can hash, compare or format the
// result without a null test.
const char* GetAVDElementName(int code) { return code >= 0 && code <= AVDEndMarker ? kElementNames[code] : ""; }

// ---- handler ----

CAVXMLHandler::CAVXMLHandler(const AVDElementLookup& lookup, const boost::shared_ptr<AVD::CAvatarMgr>& registry,
                             Vekra::CAvatarEmotesMgr* emotes, bool acceptUnknown)
    : m_lookup(lookup), m_registry(registry), m_emotes(emotes), m_acceptUnknown(acceptUnknown) {}

CAVXMLHandler::~CAVXMLHandler() = default;

// Scans the rows in order and stops at the end marker before comparing its hash, so the marker
// itself is never a result. Rows placed after it would not be found.
int CAVXMLHandler::LookupCode(const std::string& name) const {
  const std::string cut = name.substr(0, kMaxElementName);
  const std::uint32_t hash = CXMLUtils::HashXMLName(cut.c_str());
  for (const auto& [code, known] : m_lookup) {
    if (code == AVDEndMarker) break;
    // A hash alone could take an unknown name for a known one.
    if (known == hash) return cut == GetAVDElementName(code) ? code : AVDUnknown;
  }
  return AVDUnknown;
}

void CAVXMLHandler::fatalError(const xercesc::SAXParseException& exc) {
  // Recorded before the throw, because the thrown object is given no text or position.
  RecordParseError(exc);
  throw XmlParseStopped{};
}

void CAVXMLHandler::startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const xercesc::Attributes& attrs) {
  m_code = LookupCode(Narrow(qname));
  switch (m_code) {
    case AVDAvatarData: {
      LONG version = 0;
      if (m_registry && GetAttributeLong(attrs, "Version", &version)) m_registry->SetVersion(version);
      break;
    }
    case AVDAvatar: StartAvatar(attrs); break;
    case AVDBaseMesh: StartBaseMesh(attrs); break;
    case AVDItem: StartItem(attrs); break;
    case AVDMesh: StartMesh(attrs); break;
    case AVDTexture: StartTexture(attrs); break;
    case AVDJoin: StartJoin(attrs); break;
    case AVDColorPalette: StartColorPalette(attrs); break;
    case AVDColor: StartColor(attrs); break;
    case AVDEmote: StartEmote(attrs); break;
    case AVDLimit: StartLimit(attrs); break;
    default:
      // When unknown elements are accepted, only the element itself is ignored: known elements
      // inside it still create their objects.
      if (!m_acceptUnknown) {
        const std::wstring name = qname ? plat::Utf16ToWide(qname) : std::wstring();
        throw CString(plat::Format(L"Syntax - Invalid XML, Unsupported Type %s", name.c_str()));
      }
      break;
  }
  // Pushed even when the Start method returned early or the element is unknown, since endElement
  // expects one entry for each start tag.
  m_stack.push_back(m_code);
}

void CAVXMLHandler::endElement(const XMLCh*, const XMLCh*, const XMLCh* qname) {
  m_code = LookupCode(Narrow(qname));
  if (m_stack.empty()) {
    throw CString(
        plat::Format(L"Syntax - Closing token [%hs] arrived but stack was already empty!", GetAVDElementName(m_code)));
  }
  // The stack holds codes, not names, so two different unknown names count as equal here.
  if (m_stack.back() != m_code) {
    throw CString(plat::Format(L"Syntax - Closing token [%hs] arrived but different token on stack: %hs",
                               GetAVDElementName(m_code), GetAVDElementName(m_stack.back())));
  }
  m_stack.pop_back();
  Link(m_code);
}

void CAVXMLHandler::StartAvatar(const xercesc::Attributes& attrs) {
  // The avatar stays pending until its end tag, and the base mesh, item and emote readers use it
  // as the sign that they are inside an avatar.
  m_avatar.reset(new AVD::CAvatar);
  ReadInt(attrs, "Id", m_avatar->Id);
  ReadInt(attrs, "ObjectId", m_avatar->ObjectId);
  ReadInt(attrs, "SortOrder", m_avatar->SortOrder);
  ReadInt(attrs, "CustomObject", m_avatar->CustomObject);
  ReadInt(attrs, "AnimationSet", m_avatar->AnimationSet);
  ReadInt(attrs, "BaseTextureResourceId", m_avatar->BaseTextureResourceId);
  TextReader text(attrs);
  m_avatar->DisplayName = text.Read("DisplayName");
}

void CAVXMLHandler::StartBaseMesh(const xercesc::Attributes& attrs) {
  if (!m_avatar) return;
  m_baseMesh.reset(new AVD::CBaseMesh);
  ReadInt(attrs, "Id", m_baseMesh->Id);
  ReadInt(attrs, "ResourceId", m_baseMesh->ResourceId);
  ReadInt(attrs, "SortOrder", m_baseMesh->SortOrder);
  ReadInt(attrs, "AnimationSet", m_baseMesh->AnimationSet);
  ReadInt(attrs, "BaseTextureResourceId", m_baseMesh->BaseTextureResourceId);
  TextReader text(attrs);
  m_baseMesh->DisplayName = text.Read("DisplayName");
}

void CAVXMLHandler::StartItem(const xercesc::Attributes& attrs) {
  // This tests for an avatar, not for a base mesh; Link attaches the item only when a base mesh is
  // pending too.
  if (!m_avatar) return;
  m_item.reset(new AVD::CAVItem);
  ReadInt(attrs, "SortOrder", m_item->SortOrder);
  TextReader text(attrs);
  m_item->DisplayName = text.Read("DisplayName");
}

void CAVXMLHandler::StartMesh(const xercesc::Attributes& attrs) {
  m_mesh.reset(new AVD::CMesh);
  ReadInt(attrs, "ResourceId", m_mesh->ResourceId);
  ReadInt(attrs, "AnimationSet", m_mesh->AnimationSet);
  ReadInt(attrs, "Layer", m_mesh->Layer);
  ReadInt(attrs, "SortOrder", m_mesh->SortOrder);
  TextReader text(attrs);
  m_mesh->DisplayName = text.Read("DisplayName");
  m_mesh->ParentBone = text.Read("ParentBone");
}

void CAVXMLHandler::StartTexture(const xercesc::Attributes& attrs) {
  m_texture.reset(new AVD::CTexture);
  AVD::CTexture& texture = *m_texture;
  ReadInt(attrs, "ResourceId", texture.ResourceId);
  ReadInt(attrs, "SortOrder", texture.SortOrder);
  ReadInt(attrs, "Id", texture.Id);
  // Needs both reads above it: Id 0 with SortOrder 3 gives the texture Id 3.
  if (texture.Id == 0) texture.Id = texture.SortOrder;
  ReadInt(attrs, "PaletteId", texture.PaletteId);
  ReadInt(attrs, "DefaultColor", texture.DefaultColor);
  ReadInt(attrs, "Private", texture.Private);
  ReadInt(attrs, "OffsetX", texture.OffsetX);
  ReadInt(attrs, "OffsetY", texture.OffsetY);
  ReadInt(attrs, "BaseOffsetX", texture.BaseOffsetX);
  ReadInt(attrs, "BaseOffsetY", texture.BaseOffsetY);
  ReadInt(attrs, "SizeX", texture.SizeX);
  ReadInt(attrs, "SizeY", texture.SizeY);
  TextReader text(attrs);
  texture.DisplayName = text.Read("DisplayName");
}

void CAVXMLHandler::StartJoin(const xercesc::Attributes& attrs) {
  m_join.reset(new AVD::CJoin);
  ReadInt(attrs, "Area", m_join->Area);
  ReadInt(attrs, "Type", m_join->Type);
}

void CAVXMLHandler::StartColorPalette(const xercesc::Attributes& attrs) {
  m_palette.reset(new AVD::CColorPalette);
  ReadInt(attrs, "Id", m_palette->Id);
}

void CAVXMLHandler::StartColor(const xercesc::Attributes& attrs) {
  m_color.reset(new AVD::CAVColor);
  ReadInt(attrs, "Id", m_color->Id);
  ReadInt(attrs, "SortOrder", m_color->SortOrder);
  ReadInt(attrs, "Red", m_color->Red);
  ReadInt(attrs, "Green", m_color->Green);
  ReadInt(attrs, "Blue", m_color->Blue);
  ReadInt(attrs, "Alpha", m_color->Alpha);
}

void CAVXMLHandler::StartEmote(const xercesc::Attributes& attrs) {
  if (!m_avatar) return;
  // An emote without a Version counts as version 1 and is read.
  std::int32_t version = 1;
  ReadInt(attrs, "Version", version);
  // A later format of the element is not understood: skipped with its limits.
  if (version > 1) return;
  m_emote.reset(new AVD::CEmote);
  AVD::CEmote& emote = *m_emote;
  emote.Version = version;
  TextReader text(attrs);
  emote.AnimationName = text.Read("AnimationName");
  std::int32_t attitude = 0;
  ReadInt(attrs, "Attitude", attitude);
  // Any non-zero number sets the flag, so 2 and -1 act like 1.
  emote.Attitude = attitude != 0;
  emote.AnimationExportName = text.Read("AnimationExportName");
  emote.MessageSelf = text.Read("MessageSelf");
  // Without this attribute the text of MessageSelf is stored here as well, through the shared
  // reader.
  emote.MessageOthers = text.Read("MessageOthers");
}

// A limit goes to the innermost pending object and is applied at the start tag, so Link has no
// case for it. Inside a texture it goes to the texture; after that texture's end tag has emptied
// the slot, the next limit goes to the mesh. With nothing pending it is dropped.
void CAVXMLHandler::StartLimit(const xercesc::Attributes& attrs) {
  TextReader text(attrs);
  const std::wstring name = text.Read("Set");
  if (m_emote) {
    m_emote->AddLimit(name);
  } else if (m_texture) {
    m_texture->AddLimit(name);
  } else if (m_mesh) {
    m_mesh->AddLimit(name);
  }
}

// Attaches an object only when both it and its parent are pending. Emptying the slot afterwards
// matters, because StartLimit and the Start methods take a filled slot to mean that the element is
// still open.
void CAVXMLHandler::Link(int code) {
  switch (code) {
    case AVDAvatar:
      if (m_registry && m_avatar) {
        m_registry->AddAvatar(m_avatar);
        m_avatar.reset();
      }
      break;
    case AVDBaseMesh:
      if (m_avatar && m_baseMesh) {
        m_avatar->AddBaseMesh(m_baseMesh);
        m_baseMesh.reset();
      }
      break;
    case AVDItem:
      if (m_baseMesh && m_item) {
        m_baseMesh->AddItem(m_item);
        m_item.reset();
      }
      break;
    case AVDMesh:
      if (m_item && m_mesh) {
        m_item->AddMesh(m_mesh);
        m_mesh.reset();
      }
      break;
    case AVDTexture:
      if (m_mesh && m_texture) {
        m_mesh->AddTexture(m_texture);
        m_texture.reset();
      }
      break;
    case AVDJoin:
      if (m_mesh && m_join) {
        m_mesh->AddJoin(m_join);
        m_join.reset();
      }
      break;
    case AVDColorPalette:
      // Palettes belong to the registry rather than to an avatar, so they need no pending avatar.
      if (m_registry && m_palette) {
        m_registry->AddColorPalette(m_palette);
        m_palette.reset();
      }
      break;
    case AVDColor:
      if (m_palette && m_color) {
        m_palette->AddColor(m_color);
        m_color.reset();
      }
      break;
    case AVDEmote:
      if (m_avatar && m_emote) {
        // The avatar's Id was read at its start tag, so it is already known here although the
        // avatar is not yet in the registry.
        m_avatar->AddEmote(m_emote);
        // Also when the avatar's Id was taken and the avatar itself will be dropped.
        if (m_emotes) m_emotes->AddEmoteDefinition(m_avatar->Id, m_emote);
        m_emote.reset();
      }
      break;
    default:
      break;
  }
}

// ---- parser ----

CAVXMLParser::CAVXMLParser() {
  // The hashes must come from the same function that LookupCode applies to the names it reads, or
  // no element would be recognised.
  for (std::size_t row = 0; row < kAVDLookupRows; ++row) {
    const int code = kLookupCodes[row];
    m_lookup[row] = {code, CXMLUtils::HashXMLName(GetAVDElementName(code))};
  }
}

// The three error outputs are optional and are written only on failure. Avatars and palettes whose
// end tags came before the error have already been added to the registry, and this method does not
// take them out again.
bool CAVXMLParser::Parse(const std::string& text, const boost::shared_ptr<AVD::CAvatarMgr>& registry, CString* error,
                         int* line, int* column) {
  CAVXMLHandler handler(m_lookup, registry, Vekra::CAvatarEmotesMgr::GetUniverseEmotes(), m_acceptUnknown);
  handler.SetError(L"", 0, 0);
  if (ParseBuffer(text, &handler)) return true;
  if (error) *error = handler.GetErrorText();
  if (line) *line = handler.GetErrorLine();
  if (column) *column = handler.GetErrorColumn();
  return false;
}
