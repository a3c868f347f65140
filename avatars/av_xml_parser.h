// The avatar definition reader: a SAX handler that turns the avatar definition resource (root
// `AvatarData`) into the records of the avatar definition model and links them into one
// registry; each emote read also goes to the universe's emote table.
//
// A record is linked at its end tag to the current record of its parent kind, so an element
// whose parent was skipped may still link to an older parent that is current. Elements the
// reader does not know ("Animation", "Set", any other) are passed over and their children read.
// On an error the records linked before it stay in the registry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "avatars/avatar_definitions.h"
#include "core/singleton.h"
#include "core/xml_handler.h"
#include "core/xml_parser.h"
#include "platform/text/cstring.h"

namespace Vekra {
class CAvatarEmotesMgr;
}

// Element codes; the names table has a name for each up to the end marker "AL".
enum AVDElementCode : int {
  AVDAvatarData = 0,
  AVDAvatar = 1,
  AVDBaseMesh = 2,
  AVDItem = 3,
  AVDMesh = 4,
  AVDTexture = 5,
  AVDJoin = 6,
  AVDColorPalette = 7,
  AVDColor = 8,
  AVDAnimation = 9,
  AVDSet = 10,
  AVDEmote = 11,
  AVDLimit = 12,
  AVDEndMarker = 13,
  AVDUnknown = 14,
};

// The element's name; "" for 14 and anything outside the table.
const char* GetAVDElementName(int code);

// (code, name hash) of the elements the reader builds, closed by a row of code 13.
inline constexpr std::size_t kAVDLookupRows = 12;
using AVDElementLookup = std::array<std::pair<int, std::uint32_t>, kAVDLookupRows>;

class CAVXMLHandler : public CXMLHandlerXerces {
public:
  CAVXMLHandler(const AVDElementLookup& lookup, const boost::shared_ptr<AVD::CAvatarMgr>& registry,
                Vekra::CAvatarEmotesMgr* emotes, bool acceptUnknown);
  ~CAVXMLHandler() override;

  void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                    const xercesc::Attributes& attrs) override;
  void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override;
  void fatalError(const xercesc::SAXParseException& exc) override;

  // The code of a narrow element name (at most 63 characters are looked at); 14 when unknown.
  int LookupCode(const std::string& name) const;

private:
  void StartAvatar(const xercesc::Attributes& attrs);
  void StartBaseMesh(const xercesc::Attributes& attrs);
  void StartItem(const xercesc::Attributes& attrs);
  void StartMesh(const xercesc::Attributes& attrs);
  void StartTexture(const xercesc::Attributes& attrs);
  void StartJoin(const xercesc::Attributes& attrs);
  void StartColorPalette(const xercesc::Attributes& attrs);
  void StartColor(const xercesc::Attributes& attrs);
  void StartEmote(const xercesc::Attributes& attrs);
  void StartLimit(const xercesc::Attributes& attrs);
  void Link(int code);

  const AVDElementLookup& m_lookup;
  boost::shared_ptr<AVD::CAvatarMgr> m_registry;
  Vekra::CAvatarEmotesMgr* m_emotes;
  bool m_acceptUnknown;
  int m_code = AVDUnknown;
  std::vector<int> m_stack;

  boost::shared_ptr<AVD::CAvatar> m_avatar;
  boost::shared_ptr<AVD::CBaseMesh> m_baseMesh;
  boost::shared_ptr<AVD::CAVItem> m_item;
  boost::shared_ptr<AVD::CMesh> m_mesh;
  boost::shared_ptr<AVD::CTexture> m_texture;
  boost::shared_ptr<AVD::CJoin> m_join;
  boost::shared_ptr<AVD::CColorPalette> m_palette;
  boost::shared_ptr<AVD::CAVColor> m_color;
  boost::shared_ptr<AVD::CEmote> m_emote;
};

class CAVXMLParser : public CTVekSingleton<CAVXMLParser>, public CXMLParserXerces {
public:
  CAVXMLParser();

  // Reads `text` (UTF-8) into the registry. On failure the error text, line and column go to the
  // outputs that are given. An empty text succeeds and reads nothing.
  [[nodiscard]] bool Parse(const std::string& text, const boost::shared_ptr<AVD::CAvatarMgr>& registry,
                           CString* error, int* line, int* column);

  const AVDElementLookup& GetElementLookup() const { return m_lookup; }

private:
  AVDElementLookup m_lookup{};
  // Unknown elements are passed over, as the interface reader does.
  bool m_acceptUnknown = true;
};
