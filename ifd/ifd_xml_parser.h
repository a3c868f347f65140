// The interface-definition XML reader: a SAX handler that fills one definition manager with the
// images, texts, trigger areas, actions and on-load events of an interface document.
//
// Elements are found by the hash of their name and then compared by name, so an unknown element
// whose hash equals a known one's is ignored like any unknown element. Elements in a place the
// format does not allow, or whose id is taken, are skipped with their content, silently.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "core/singleton.h"
#include "core/xml_handler.h"
#include "core/xml_parser.h"
#include "ifd/interface_mgr.h"
#include "ifd/items.h"
#include "ifd/timed_items.h"
#include "platform/text/cstring.h"

enum IFDElementToken : int {
  IFDInterface = 0,
  IFDImageResource,
  IFDImage,
  IFDText,
  IFDTriggerArea,
  IFDAction,
  IFDOnLoadEvent,
  IFDSubAction,
  IFDVisualChange,
  IFDFrame,
  IFDTemplateRule,
  IFDEffect,
  IFDImageChange,
  IFDTextChange,
  IFDTrigger,
  IFDLink,
  IFDParam,
  IFDSubParam,
  IFDStart,
  IFDStop,
  IFDPosition,
  IFDSize2D,
  IFDBaseCrop2D,
  IFDCrop2D,
  IFDColor,
  IFDFont,
  IFDLastinArray = 26,
  IFDUnknown = 27,
};
inline constexpr int kIFDElementCount = 26;

// The table name of a token; "" for 27 and anything outside the table.
const char* GetIFDElementName(int token);

// (token, hash of the element name) for the 26 elements.
using IFDElementIndex = std::array<std::pair<int, std::uint32_t>, kIFDElementCount>;

class CIFDXMLHandler : public CXMLHandlerXerces {
public:
  CIFDXMLHandler(IFD::CInterfaceMgr* target, const IFDElementIndex& index);
  ~CIFDXMLHandler() override;

  void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                    const xercesc::Attributes& attrs) override;
  void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override;
  void fatalError(const xercesc::SAXParseException& exc) override;

  // The token of a narrow element name (at most 63 characters are looked at); 27 when unknown.
  int LookupToken(const std::string& name) const;

private:
  struct Open {
    int token;
    // False when the element was skipped: its children have no object to go to.
    bool built;
  };

  bool Build(int token, int parent, const xercesc::Attributes& attrs);
  bool BuildInterface(const xercesc::Attributes& attrs);
  void BuildImageResource(const xercesc::Attributes& attrs);
  bool BuildImage(const xercesc::Attributes& attrs);
  bool BuildText(const xercesc::Attributes& attrs);
  bool BuildTriggerArea(const xercesc::Attributes& attrs);
  bool BuildAction(const xercesc::Attributes& attrs);
  bool BuildLoadEvent(const xercesc::Attributes& attrs);
  bool BuildTrigger(const xercesc::Attributes& attrs);
  bool BuildLink(const xercesc::Attributes& attrs);
  bool BuildParam(const xercesc::Attributes& attrs);
  bool BuildSubParam(const xercesc::Attributes& attrs);
  // The timed items, attached by their parent's token.
  bool AttachItem(int parent, std::unique_ptr<IFD::CItem> item);
  bool BuildTimedItem(int token, int parent, const xercesc::Attributes& attrs);
  bool BuildValue(int token, int parent, const xercesc::Attributes& attrs);
  void EndToken(int token);

  const IFDElementIndex& m_index;
  IFD::CInterfaceMgr* m_target;
  int m_token = IFDUnknown;
  std::vector<Open> m_stack;
  int m_interfaceType = IFD::IFNone;

  IFD::CImage* m_image = nullptr;
  IFD::CImgResource m_imgResource;
  IFD::CText* m_text = nullptr;
  IFD::CTriggerArea* m_triggerArea = nullptr;
  IFD::CAction* m_action = nullptr;
  IFD::CVisualChange* m_visualChange = nullptr;
  IFD::CFrame* m_frame = nullptr;
  IFD::CTemplateRule* m_templateRule = nullptr;
  IFD::CEffect* m_effect = nullptr;
  IFD::CTrigger* m_trigger = nullptr;
  boost::shared_ptr<IFD::CLink> m_link;
  IFD::Param* m_param = nullptr;
};

class CIFDXMLParser : public CTVekSingleton<CIFDXMLParser>, public CXMLParserXerces {
public:
  CIFDXMLParser();

  // Reads `text` into `target`. On failure the handler's error text, line and column go to the
  // outputs that are given; the items read before the error stay in the target. An empty text
  // succeeds and builds nothing.
  [[nodiscard]] bool Parse(const std::string& text, IFD::CInterfaceMgr* target, CString* error, int* line,
                           int* column);

  const IFDElementIndex& GetElementIndex() const { return m_index; }

private:
  IFDElementIndex m_index{};
};
