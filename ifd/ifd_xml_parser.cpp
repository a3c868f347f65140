/*
 * Turns interface XML into definition objects inside a target manager. Parse creates a fresh
 * handler per document; each start tag is mapped to a token, built according to its parent's
 * token, and pushed on a stack with a note of whether it produced something. Objects are handed to
 * their owner at the start tag, and member pointers to them let nested elements fill them in until
 * the closing tag drops those pointers. Refused elements return false from their builder, and that
 * flag keeps their children out. The attribute readers at the top leave defaults in place for
 * values not given.
 */
#include "ifd/ifd_xml_parser.h"

#include <xercesc/sax/SAXParseException.hpp>

#include "core/xml_utils.h"
#include "platform/text/convert.h"
#include "platform/text/format.h"

namespace {

// Indexed by IFDElementToken, so both lists must change together and keep the same order. The last
// entry can be looked up by number but is never hashed, so no element in a document resolves to
// it.
constexpr const char* kElementNames[kIFDElementCount + 1] = {
    "Interface", "ImageResource", "Image",       "Text",      "TriggerArea", "Action",     "OnLoadEvent",
    "SubAction", "VisualChange",  "Frame",       "TemplateRule", "Effect",   "ImageChange", "TextChange",
    "Trigger",   "Link",          "Param",       "SubParam",  "Start",       "Stop",       "Position",
    "Size2D",    "BaseCrop2D",    "Crop2D",      "Color",     "Font",        "LastinArray",
};

constexpr std::size_t kMaxElementName = 63;

// Start and end tags go through the same cut, so an overlong name yields the same token at both
// ends. A null name becomes an empty string.
std::string Narrow(const XMLCh* text) {
  std::string narrow = text ? plat::WideToUtf8(plat::Utf16ToWide(text)) : std::string();
  if (narrow.size() > kMaxElementName) narrow.resize(kMaxElementName);
  return narrow;
}

// ---- attribute readers: a value not given leaves the default and its flag alone ----

bool ReadInt(const xercesc::Attributes& attrs, const char* name, int& value) {
  // A separate variable receives the number, so the caller's default survives when the attribute
  // cannot be read.
  LONG read = 0;
  if (!CXMLHandlerXerces::GetAttributeLong(attrs, name, &read)) return false;
  value = read;
  return true;
}

bool ReadUnsigned(const xercesc::Attributes& attrs, const char* name, std::uint32_t& value) {
  int read = 0;
  if (!ReadInt(attrs, name, read)) return false;
  // The number is read as signed and then converted, so -1 becomes 4294967295.
  value = static_cast<std::uint32_t>(read);
  return true;
}

// Show, Bold, Italic, Underline and Loop keep the low 8 bits.
bool ReadByte(const xercesc::Attributes& attrs, const char* name, std::uint8_t& value) {
  int read = 0;
  if (!ReadInt(attrs, name, read)) return false;
  // Only the remainder by 256 survives: 257 gives 1, 256 gives 0 and -1 gives 255.
  value = static_cast<std::uint8_t>(read & 0xFF);
  return true;
}

bool ReadFloat(const xercesc::Attributes& attrs, const char* name, float& value) {
  return CXMLHandlerXerces::GetAttributeFloat(attrs, name, &value);
}

bool ReadText(const xercesc::Attributes& attrs, const char* name, std::wstring& value) {
  CString text;
  if (!CXMLHandlerXerces::GetAttributeString(attrs, name, &text)) return false;
  value = text.str();
  return true;
}

// Every object reads its comment last; an absent one gives an empty comment.
void ReadComment(const xercesc::Attributes& attrs, IFD::CCommentAttrib& object) {
  std::wstring comment;
  (void)ReadText(attrs, "Comment", comment);
  object.SetComment(comment);
}

// Each flag takes the result of its read, which lets a given 0 be told from an attribute left out.
// Param and SubParam elements share this reader.
void ReadParamData(const xercesc::Attributes& attrs, IFD::CParamData& data) {
  data.ValueSet = ReadText(attrs, "Value", data.Value);
  data.StringSet = ReadText(attrs, "String", data.String);
  data.ImageIdSet = ReadInt(attrs, "ImageId", data.ImageId);
  data.TextIdSet = ReadInt(attrs, "TextId", data.TextId);
  data.ActionIdSet = ReadInt(attrs, "ActionId", data.ActionId);
  ReadComment(attrs, data);
}

IFD::CCrop2D ReadCrop(const xercesc::Attributes& attrs) {
  IFD::CCrop2D crop;
  crop.XSet = ReadInt(attrs, "X", crop.X);
  crop.YSet = ReadInt(attrs, "Y", crop.Y);
  crop.WidthSet = ReadInt(attrs, "Width", crop.Width);
  crop.HeightSet = ReadInt(attrs, "Height", crop.Height);
  crop.PercentageSet = ReadInt(attrs, "Percentage", crop.Percentage);
  ReadComment(attrs, crop);
  return crop;
}

// Used by BuildTimedItem to state which parents an element may have.
bool IsOneOf(int token, std::initializer_list<int> tokens) {
  for (const int t : tokens) {
    if (t == token) return true;
  }
  return false;
}

}  // namespace

// Token 26 still has a name, "LastinArray"; 27 and negative tokens give an empty string rather
// than null, so the result can go straight into a format or a comparison.
const char* GetIFDElementName(int token) {
  return token >= 0 && token <= kIFDElementCount ? kElementNames[token] : "";
}

// ---- handler ----

CIFDXMLHandler::CIFDXMLHandler(IFD::CInterfaceMgr* target, const IFDElementIndex& index)
    : m_index(index), m_target(target) {}

CIFDXMLHandler::~CIFDXMLHandler() = default;

// The name is cut here as well, because the hash and the comparison must see the same characters.
// The scan ends at the first equal hash: if the names then differ, the element is unknown and no
// further entry is tried.
int CIFDXMLHandler::LookupToken(const std::string& name) const {
  const std::string cut = name.substr(0, kMaxElementName);
  const std::uint32_t hash = CXMLUtils::HashXMLName(cut.c_str());
  for (const auto& [token, known] : m_index) {
    // A hash alone could take an unknown name for a known one.
    if (known == hash) return cut == GetIFDElementName(token) ? token : IFDUnknown;
  }
  return IFDUnknown;
}

// The error is recorded before the throw because Parse reads its text, line and column from the
// handler after parsing has stopped.
void CIFDXMLHandler::fatalError(const xercesc::SAXParseException& exc) {
  RecordParseError(exc);
  throw XmlParseStopped{};
}

// Every start tag pushes exactly one entry, including unknown and refused ones, so that endElement
// can pop one entry per closing tag. The parent is taken from the top of the stack before the
// push.
void CIFDXMLHandler::startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const xercesc::Attributes& attrs) {
  const int token = LookupToken(Narrow(qname));
  m_token = token;
  const bool hasParent = !m_stack.empty();
  const int parent = hasParent ? m_stack.back().token : IFDUnknown;
  bool built = false;
  // Interface and ImageResource are tried whatever surrounds them. Other known elements need a
  // parent that was built, and Build then checks whether that parent is the right one.
  if (token == IFDInterface) {
    built = BuildInterface(attrs);
  } else if (token == IFDImageResource) {
    BuildImageResource(attrs);
    built = true;
  } else if (token != IFDUnknown && hasParent && m_stack.back().built) {
    built = Build(token, parent, attrs);
  }
  // An unknown element is pushed as 27 and not built, so an Image inside it is never passed to
  // Build and is pushed as not built too. This is how a whole subtree is skipped without extra
  // state.
  m_stack.push_back({token, built});
}

void CIFDXMLHandler::endElement(const XMLCh*, const XMLCh* localname, const XMLCh*) {
  const int token = LookupToken(Narrow(localname));
  if (m_stack.empty()) {
    throw CString(
        plat::Format(L"Syntax - Closing token [%hs] arrived but stack was already empty!", GetIFDElementName(token)));
  }
  // Tokens are compared, not names, so two unknown elements match each other as 27.
  if (m_stack.back().token != token) {
    throw CString(plat::Format(L"Syntax - Closing token [%hs] arrived but different token on stack: %hs",
                               GetIFDElementName(token), GetIFDElementName(m_stack.back().token)));
  }
  m_stack.pop_back();
  EndToken(token);
}

// The pointers refer to objects owned by the target, so dropping them at the closing tag keeps
// later elements from changing a finished object. The current image resource is not reset here,
// since the next ImageResource replaces it. Resetting the interface type shuts TemplateRule out
// again.
void CIFDXMLHandler::EndToken(int token) {
  switch (token) {
    case IFDImage: m_image = nullptr; break;
    case IFDText: m_text = nullptr; break;
    case IFDTriggerArea: m_triggerArea = nullptr; break;
    case IFDAction: m_action = nullptr; break;
    case IFDVisualChange: m_visualChange = nullptr; break;
    case IFDFrame: m_frame = nullptr; break;
    case IFDTemplateRule: m_templateRule = nullptr; break;
    case IFDEffect: m_effect = nullptr; break;
    case IFDTrigger: m_trigger = nullptr; break;
    case IFDParam: m_param = nullptr; break;
    case IFDLink: m_link.reset(); break;
    case IFDInterface: m_interfaceType = IFD::IFNone; break;
    default: break;
  }
}

// Holds the nesting rules for elements with a single possible parent and forwards the others to
// BuildTimedItem and BuildValue, which check parents themselves. The pointer tests come before the
// builders that dereference those pointers without a check, such as BuildLink and BuildParam.
bool CIFDXMLHandler::Build(int token, int parent, const xercesc::Attributes& attrs) {
  switch (token) {
    case IFDImage: return parent == IFDImageResource && BuildImage(attrs);
    case IFDText: return parent == IFDInterface && BuildText(attrs);
    case IFDTriggerArea: return parent == IFDInterface && BuildTriggerArea(attrs);
    case IFDAction: return parent == IFDInterface && BuildAction(attrs);
    case IFDOnLoadEvent: return parent == IFDInterface && BuildLoadEvent(attrs);
    case IFDTrigger: return parent == IFDTriggerArea && m_triggerArea && BuildTrigger(attrs);
    case IFDLink: return parent == IFDTrigger && m_trigger && BuildLink(attrs);
    case IFDParam: return parent == IFDLink && m_link && BuildParam(attrs);
    case IFDSubParam: return parent == IFDParam && m_param && BuildSubParam(attrs);
    // Start and Stop create no object. They are only marked as built, and AttachItem later uses
    // their token to choose between the two item lists of the current action.
    case IFDStart:
    case IFDStop: return parent == IFDAction && m_action != nullptr;
    case IFDFrame:
    case IFDVisualChange:
    case IFDTemplateRule:
    case IFDEffect:
    case IFDSubAction:
    case IFDImageChange:
    case IFDTextChange: return BuildTimedItem(token, parent, attrs);
    case IFDPosition:
    case IFDSize2D:
    case IFDBaseCrop2D:
    case IFDCrop2D:
    case IFDColor:
    case IFDFont: return BuildValue(token, parent, attrs);
    default: return false;
  }
}

// Checks the document's type against the manager before changing any field, so a mismatch throws
// with the target's header as it was.
bool CIFDXMLHandler::BuildInterface(const xercesc::Attributes& attrs) {
  if (!m_target) return false;
  std::wstring typeText;
  const bool hasType = ReadText(attrs, "Type", typeText);
  // A missing Type and an unrecognised one both count as IFGeneric, so only a generic manager
  // accepts them.
  const IFD::IFInterfaceType type = hasType ? IFD::GetInterfaceTypeByName(typeText.c_str()) : IFD::IFGeneric;
  if (m_target->GetType() != type) {
    const wchar_t* name = IFD::GetInterfaceTypeName(type);
    // GetInterfaceTypeName has no text for IFGeneric and returns null, hence the substitute.
    throw CString(plat::Format(L"Memory - %s Interface token arrived but interface object is of different type!",
                               name ? name : L"Generic"));
  }
  IFD::CInterfaceMgr& target = *m_target;
  // Only this number is reset first. The ones below keep what the manager already held when the
  // document does not give them.
  target.IFEVersion = 0;
  (void)ReadInt(attrs, "IFEVersion", target.IFEVersion);
  // Keeps the document's own spelling: "splashpage" matches the splash type but is stored as
  // written. Without a Type the name becomes empty.
  target.Name = hasType ? typeText : std::wstring();
  (void)ReadInt(attrs, "Version", target.Version);
  (void)ReadInt(attrs, "Layer", target.Layer);
  (void)ReadInt(attrs, "Width", target.Width);
  (void)ReadInt(attrs, "Height", target.Height);
  (void)ReadInt(attrs, "PosX", target.PosX);
  (void)ReadInt(attrs, "PosY", target.PosY);
  (void)ReadInt(attrs, "MaxPosX", target.MaxPosX);
  (void)ReadInt(attrs, "MaxPosY", target.MaxPosY);
  (void)ReadInt(attrs, "MinPosX", target.MinPosX);
  (void)ReadInt(attrs, "MinPosY", target.MinPosY);
  (void)ReadInt(attrs, "DragPosX", target.DragPosX);
  (void)ReadInt(attrs, "DragPosY", target.DragPosY);
  (void)ReadInt(attrs, "DragWidth", target.DragWidth);
  (void)ReadInt(attrs, "DragHeight", target.DragHeight);
  if (type == IFD::IFSplashPage) {
    // The cast is tested because the type is a stored value and does not prove the object's class.
    if (auto* splash = dynamic_cast<IFD::CSplashMgr*>(m_target))
      (void)ReadUnsigned(attrs, "InitialDisplayPoint", splash->InitialDisplayPoint);
  }
  ReadComment(attrs, target);
  // Read by BuildTimedItem, which admits TemplateRule only while this is IFTemplates.
  m_interfaceType = type;
  return true;
}

// Creates nothing in the target. The values wait in m_imgResource until the Image elements inside
// copy them.
void CIFDXMLHandler::BuildImageResource(const xercesc::Attributes& attrs) {
  // Starting from a new object keeps values of an earlier ImageResource from leaking into this
  // one.
  m_imgResource = IFD::CImgResource();
  (void)ReadUnsigned(attrs, "ResourceId", m_imgResource.ResourceId);
  (void)ReadUnsigned(attrs, "ResourceType", m_imgResource.ResourceType);
  (void)ReadInt(attrs, "Category", m_imgResource.Category);
  (void)ReadInt(attrs, "Width", m_imgResource.Width);
  (void)ReadInt(attrs, "Height", m_imgResource.Height);
  std::wstring type;
  if (ReadText(attrs, "Type", type)) m_imgResource.Type = IFD::GetImageResourceTypeByName(type.c_str());
  ReadComment(attrs, m_imgResource);
}

// The pattern shared by the builders for elements with an id: read the id, refuse a taken one,
// fill the object, hand it over, keep a raw pointer for the children. With two images of id 5 the
// first stays, and the second is dropped along with its Position, Color and other children.
bool CIFDXMLHandler::BuildImage(const xercesc::Attributes& attrs) {
  std::uint32_t id = 0;
  (void)ReadUnsigned(attrs, "Id", id);
  if (!m_target || m_target->HasImage(id)) return false;
  auto image = std::make_unique<IFD::CImage>();
  image->Id = id;
  (void)ReadByte(attrs, "Show", image->Show);
  // Each image gets its own copy, so several images may stand under one resource. It has to be set
  // before AddImage, which derives the resource index key from it.
  image->ImgResource = m_imgResource;
  ReadComment(attrs, *image);
  // Taken before the move, which empties the smart pointer. It may be kept only if the manager
  // accepted the image; a refused one is destroyed when AddImage returns.
  IFD::CImage* raw = image.get();
  m_image = m_target->AddImage(std::move(image)) ? raw : nullptr;
  return m_image != nullptr;
}

bool CIFDXMLHandler::BuildText(const xercesc::Attributes& attrs) {
  // Without an Id this stays 0, which the manager refuses to store, so such a text is skipped
  // together with its children.
  std::uint32_t id = 0;
  (void)ReadUnsigned(attrs, "Id", id);
  if (!m_target || m_target->HasText(id)) return false;
  auto text = std::make_unique<IFD::CText>();
  text->Id = id;
  (void)ReadByte(attrs, "Show", text->Show);
  (void)ReadText(attrs, "String", text->String);
  ReadComment(attrs, *text);
  IFD::CText* raw = text.get();
  m_text = m_target->AddText(std::move(text)) ? raw : nullptr;
  return m_text != nullptr;
}

bool CIFDXMLHandler::BuildTriggerArea(const xercesc::Attributes& attrs) {
  std::uint32_t id = 0;
  (void)ReadUnsigned(attrs, "Id", id);
  if (!m_target || m_target->HasTriggerArea(id)) return false;
  auto area = std::make_unique<IFD::CTriggerArea>();
  area->Id = id;
  (void)ReadInt(attrs, "Type", area->Type);
  (void)ReadInt(attrs, "PosX", area->PosX);
  (void)ReadInt(attrs, "PosY", area->PosY);
  (void)ReadInt(attrs, "Width", area->Width);
  (void)ReadInt(attrs, "Height", area->Height);
  ReadComment(attrs, *area);
  IFD::CTriggerArea* raw = area.get();
  // The area is stored while still empty of triggers; BuildTrigger adds them through this pointer
  // as the nested elements arrive.
  m_triggerArea = m_target->AddTriggerArea(std::move(area)) ? raw : nullptr;
  return m_triggerArea != nullptr;
}

bool CIFDXMLHandler::BuildAction(const xercesc::Attributes& attrs) {
  std::uint32_t id = 0;
  (void)ReadUnsigned(attrs, "Id", id);
  if (!m_target || m_target->HasAction(id)) return false;
  auto action = std::make_unique<IFD::CAction>();
  action->Id = id;
  (void)ReadText(attrs, "Name", action->Name);
  ReadComment(attrs, *action);
  IFD::CAction* raw = action.get();
  // Start and Stop items reach the stored action through this pointer, so it must stay valid until
  // the action closes.
  m_action = m_target->AddAction(std::move(action)) ? raw : nullptr;
  return m_action != nullptr;
}

bool CIFDXMLHandler::BuildLoadEvent(const xercesc::Attributes& attrs) {
  std::uint32_t id = 0;
  (void)ReadUnsigned(attrs, "Id", id);
  if (!m_target || m_target->HasLoadEvent(id)) return false;
  auto event = std::make_unique<IFD::CLoadEvent>();
  event->Id = id;
  (void)ReadInt(attrs, "ActionId", event->ActionId);
  (void)ReadInt(attrs, "ActionImage", event->ActionImage);
  (void)ReadInt(attrs, "ActionText", event->ActionText);
  ReadComment(attrs, *event);
  // No pointer is kept, because Build accepts no element with an on-load event as its parent.
  return m_target->AddLoadEvent(std::move(event));
}

bool CIFDXMLHandler::BuildTrigger(const xercesc::Attributes& attrs) {
  auto trigger = std::make_unique<IFD::CTrigger>();
  (void)ReadInt(attrs, "ActionId", trigger->ActionId);
  std::wstring type;
  // The type has to be set before AddTrigger, since the area decides by it whether to take the
  // trigger.
  if (ReadText(attrs, "Type", type)) trigger->Type = IFD::GetTriggerTypeByName(type.c_str());
  (void)ReadInt(attrs, "ActionImage", trigger->ActionImage);
  (void)ReadInt(attrs, "ActionText", trigger->ActionText);
  ReadComment(attrs, *trigger);
  IFD::CTrigger* raw = trigger.get();
  // A trigger the area does not store (type 16, or a type it has) is discarded with its links.
  m_trigger = m_triggerArea->AddTrigger(trigger) ? raw : nullptr;
  return m_trigger != nullptr;
}

// The trigger's list and m_link share ownership of one object, so parameters added later show up
// in the stored link. Links are not checked for duplicates and keep document order.
bool CIFDXMLHandler::BuildLink(const xercesc::Attributes& attrs) {
  boost::shared_ptr<IFD::CLink> link(new IFD::CLink());
  (void)ReadText(attrs, "Name", link->Name);
  ReadComment(attrs, *link);
  m_trigger->Links.push_back(link);
  m_link = link;
  return true;
}

bool CIFDXMLHandler::BuildParam(const xercesc::Attributes& attrs) {
  auto param = std::make_unique<IFD::Param>();
  ReadParamData(attrs, *param);
  // The raw pointer is taken before ownership moves to the link; SubParam elements are appended
  // through it.
  m_param = param.get();
  m_link->AddOwnedParam(std::move(param));
  return true;
}

bool CIFDXMLHandler::BuildSubParam(const xercesc::Attributes& attrs) {
  IFD::CSubParam sub;
  ReadParamData(attrs, sub);
  // Stored by copy, and so with all five flags set.
  m_param->SubParams.push_back(sub);
  return true;
}

// The parent's token, not the item, selects the container. On false the item is destroyed with
// this parameter, so callers may keep a raw pointer to it only after true.
bool CIFDXMLHandler::AttachItem(int parent, std::unique_ptr<IFD::CItem> item) {
  switch (parent) {
    case IFDStart:
      if (!m_action) return false;
      m_action->AddStartItem(std::move(item));
      return true;
    case IFDStop:
      if (!m_action) return false;
      m_action->AddStopItem(std::move(item));
      return true;
    case IFDFrame:
      if (!m_frame) return false;
      m_frame->AddItem(std::move(item));
      return true;
    case IFDVisualChange:
      if (!m_visualChange) return false;
      m_visualChange->AddItem(std::move(item));
      return true;
    case IFDTemplateRule:
      if (!m_templateRule) return false;
      m_templateRule->AddItem(std::move(item));
      return true;
    default: return false;
  }
}

// Frames, visual changes and template rules are containers, so a member pointer to them is kept
// for their children. Sub-actions, image changes and text changes are leaves and only report
// whether they were attached. In Start > Frame > VisualChange > ImageChange, each item is attached
// to the one before it.
bool CIFDXMLHandler::BuildTimedItem(int token, int parent, const xercesc::Attributes& attrs) {
  const bool templates = m_interfaceType == IFD::IFTemplates;
  switch (token) {
    case IFDFrame: {
      // A frame may stand only directly in Start or Stop, so frames do not nest.
      if (!IsOneOf(parent, {IFDStart, IFDStop})) return false;
      auto frame = std::make_unique<IFD::CFrame>();
      (void)ReadUnsigned(attrs, "Count", frame->Count);
      (void)ReadUnsigned(attrs, "TimeMS", frame->TimeMS);
      (void)ReadByte(attrs, "Loop", frame->Loop);
      ReadComment(attrs, *frame);
      IFD::CFrame* raw = frame.get();
      m_frame = AttachItem(parent, std::move(frame)) ? raw : nullptr;
      return m_frame != nullptr;
    }
    case IFDVisualChange: {
      if (!IsOneOf(parent, {IFDStart, IFDStop, IFDFrame})) return false;
      auto change = std::make_unique<IFD::CVisualChange>();
      ReadComment(attrs, *change);
      IFD::CVisualChange* raw = change.get();
      m_visualChange = AttachItem(parent, std::move(change)) ? raw : nullptr;
      return m_visualChange != nullptr;
    }
    case IFDTemplateRule: {
      // The interface type is checked as well as the parent: outside a Templates interface the
      // rule is refused, and its content is skipped with it.
      if (!templates || !IsOneOf(parent, {IFDStart, IFDStop, IFDFrame})) return false;
      auto rule = std::make_unique<IFD::CTemplateRule>();
      (void)ReadText(attrs, "Name", rule->Name);
      ReadComment(attrs, *rule);
      IFD::CTemplateRule* raw = rule.get();
      m_templateRule = AttachItem(parent, std::move(rule)) ? raw : nullptr;
      return m_templateRule != nullptr;
    }
    case IFDEffect: {
      // An effect belongs to a visual change alone and has its own list there, so it bypasses
      // AttachItem.
      if (parent != IFDVisualChange || !m_visualChange) return false;
      auto effect = std::make_unique<IFD::CEffect>();
      std::wstring operation;
      if (ReadText(attrs, "Operation", operation)) effect->Operation = IFD::ParseEffectOperation(operation.c_str());
      ReadComment(attrs, *effect);
      m_effect = effect.get();
      m_visualChange->AddEffect(std::move(effect));
      return true;
    }
    case IFDSubAction: {
      // The template rule case repeats the interface type condition under which the rule itself
      // was accepted.
      const bool allowed = IsOneOf(parent, {IFDStart, IFDStop, IFDFrame, IFDVisualChange}) ||
                           (parent == IFDTemplateRule && templates);
      if (!allowed) return false;
      auto sub = std::make_unique<IFD::CSubAction>();
      (void)ReadUnsigned(attrs, "ActionId", sub->ActionId);
      (void)ReadUnsigned(attrs, "ActionImage", sub->ActionImage);
      (void)ReadUnsigned(attrs, "ActionText", sub->ActionText);
      std::wstring type;
      if (ReadText(attrs, "Type", type)) sub->Type = IFD::ParseSubActionType(type.c_str());
      ReadComment(attrs, *sub);
      return AttachItem(parent, std::move(sub));
    }
    case IFDImageChange: {
      if (!IsOneOf(parent, {IFDStart, IFDStop, IFDVisualChange, IFDFrame})) return false;
      auto change = std::make_unique<IFD::CImageChange>();
      (void)ReadUnsigned(attrs, "Id", change->Id);
      // Records whether Show was given, so a change that sets 0 differs from one that does not
      // mention it.
      change->ShowSet = ReadByte(attrs, "Show", change->Show);
      ReadComment(attrs, *change);
      return AttachItem(parent, std::move(change));
    }
    case IFDTextChange: {
      if (!IsOneOf(parent, {IFDStart, IFDStop, IFDVisualChange, IFDFrame})) return false;
      auto change = std::make_unique<IFD::CTextChange>();
      (void)ReadUnsigned(attrs, "Id", change->Id);
      change->ShowSet = ReadByte(attrs, "Show", change->Show);
      change->StringSet = ReadText(attrs, "String", change->String);
      ReadComment(attrs, *change);
      return AttachItem(parent, std::move(change));
    }
    default: return false;
  }
}

// The parent token lets at most one of these four pointers be non-null, so each run of setter
// calls below reaches a single object. If none accepts the value, false is returned and nothing is
// stored.
bool CIFDXMLHandler::BuildValue(int token, int parent, const xercesc::Attributes& attrs) {
  IFD::CImage* image = parent == IFDImage ? m_image : nullptr;
  IFD::CText* text = parent == IFDText ? m_text : nullptr;
  IFD::CEffect* effect = parent == IFDEffect ? m_effect : nullptr;
  IFD::CTrigger* trigger = parent == IFDTrigger ? m_trigger : nullptr;
  switch (token) {
    case IFDPosition: {
      if (!image && !text && !effect) return false;
      IFD::CPosition position;
      // Every coordinate has its own flag, so a position giving only X stays distinguishable from
      // one with Y and Z at 0.
      position.XSet = ReadFloat(attrs, "X", position.X);
      position.YSet = ReadFloat(attrs, "Y", position.Y);
      position.ZSet = ReadFloat(attrs, "Z", position.Z);
      position.LayerSet = ReadInt(attrs, "Layer", position.Layer);
      ReadComment(attrs, position);
      if (image) image->SetPosition(position);
      if (text) text->SetPosition(position);
      if (effect) effect->SetPosition(position);
      return true;
    }
    case IFDSize2D: {
      if (!image && !effect) return false;
      IFD::CSize2D size;
      size.XSet = ReadInt(attrs, "X", size.X);
      size.YSet = ReadInt(attrs, "Y", size.Y);
      size.PercentageSet = ReadInt(attrs, "Percentage", size.Percentage);
      ReadComment(attrs, size);
      if (image) image->SetSize(size);
      if (effect) effect->SetSize(size);
      return true;
    }
    case IFDBaseCrop2D:
    case IFDCrop2D: {
      if (!image && !effect) return false;
      const IFD::CCrop2D crop = ReadCrop(attrs);
      // Both crops have the same attributes; only the token tells which of the two setters
      // receives the values.
      const bool base = token == IFDBaseCrop2D;
      if (image) base ? image->SetBaseCrop(crop) : image->SetCrop(crop);
      if (effect) base ? effect->SetBaseCrop(crop) : effect->SetCrop(crop);
      return true;
    }
    case IFDColor: {
      // Colour is the one value that all four kinds of parent accept.
      if (!image && !text && !effect && !trigger) return false;
      IFD::CColor color;
      (void)ReadInt(attrs, "Red", color.Red);
      (void)ReadInt(attrs, "Green", color.Green);
      (void)ReadInt(attrs, "Blue", color.Blue);
      (void)ReadInt(attrs, "Alpha", color.Alpha);
      ReadComment(attrs, color);
      if (image) image->SetColor(color);
      if (text) text->SetColor(color);
      if (effect) effect->SetColor(color);
      if (trigger) trigger->SetColor(color);
      return true;
    }
    case IFDFont: {
      // Images and effects take no font, so the element is refused there.
      if (!text && !trigger) return false;
      IFD::CFont font;
      std::wstring name;
      if (ReadText(attrs, "Name", name)) font.SetName(name.c_str());
      font.SizeSet = ReadInt(attrs, "Size", font.Size);
      font.BoldSet = ReadByte(attrs, "Bold", font.Bold);
      font.ItalicSet = ReadByte(attrs, "Italic", font.Italic);
      font.UnderlineSet = ReadByte(attrs, "Underline", font.Underline);
      ReadComment(attrs, font);
      if (text) text->SetFont(font);
      if (trigger) trigger->SetFont(font);
      return true;
    }
    default: return false;
  }
}

// ---- parser ----

CIFDXMLParser::CIFDXMLParser() {
  // The hashes are computed once here and lent to each handler by reference. The loop stops short
  // of "LastinArray".
  for (int token = 0; token < kIFDElementCount; ++token)
    m_index[static_cast<std::size_t>(token)] = {token, CXMLUtils::HashXMLName(kElementNames[token])};
}

bool CIFDXMLParser::Parse(const std::string& text, IFD::CInterfaceMgr* target, CString* error, int* line,
                          int* column) {
  // With nowhere to put items, only an empty text can count as read.
  if (!target) return text.empty();
  // A new handler for each call means no open elements, pointers or error position carry over from
  // the previous document.
  CIFDXMLHandler handler(target, m_index);
  if (ParseBuffer(text, &handler)) return true;
  // Reached only on failure; after a success the caller's error variables are untouched.
  if (error) *error = handler.GetErrorText();
  if (line) *line = handler.GetErrorLine();
  if (column) *column = handler.GetErrorColumn();
  return false;
}
