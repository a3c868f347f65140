#include "core/vek_xml_parser.h"

#include <condition_variable>
#include <cwchar>
#include <iterator>
#include <mutex>

#include "core/hook_points.h"
#include "core/xml_utils.h"

namespace {

std::atomic<int> g_documentKind{kXmlDocumentKindNone};
std::atomic<bool> g_contentChangeParsed{false};
std::atomic<bool> g_userFileParse{false};
std::atomic<void*> g_replyContext{nullptr};
std::atomic<IVekXMLDocumentReader*> g_documentReader{nullptr};
const CHookPointDeclaration g_readerHookPoint("XML: document reader of the city",
                                              [] { return g_documentReader.load() != nullptr; });

struct ReplyState {
  std::mutex lock;   // guards `busy`; `kept` and `kind` are written only while no parse is busy
  bool busy = false;
  std::string kept;  // the document of the current or last reply parse
  int kind = kXmlDocumentKindNone;  // its document kind, as the caller set it before the start
};

// Held by every parse of the main parser from its start to its end. Recursive so that a handler
// that reads a second document from inside a parse does not lock itself out.
std::recursive_mutex& ParseLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

// Never destroyed: a parse thread that outlived its owner may still finish during exit.
ReplyState& State() {
  static ReplyState* state = new ReplyState;
  return *state;
}

}  // namespace

struct vek_xml_detail::ReplyThreadEnd {
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;

  void Signal() {
    {
      std::scoped_lock guard(lock);
      ended = true;
    }
    changed.notify_all();
  }
};

namespace {

void XMLReplyParseThread(std::shared_ptr<vek_xml_detail::ReplyThreadEnd> end) {
  ReplyState& state = State();
  try {
    (void)CVekXMLParser::GetInstance()->ParseReply(state.kept, state.kind);
  } catch (...) {
    // The result is not reported either way; the flags below must still come down.
    if (g_documentKind.load() == state.kind) g_documentKind = kXmlDocumentKindNone;
  }
  state.kept.clear();
  {
    std::scoped_lock guard(state.lock);
    state.busy = false;
  }
  end->Signal();
}

}  // namespace

int GetXmlDocumentKind() { return g_documentKind.load(); }
void SetXmlDocumentKind(int kind) { g_documentKind = kind; }
bool TakeContentChangeParsed() { return g_contentChangeParsed.exchange(false); }
bool IsUserFileParse() { return g_userFileParse.load(); }

// ---- sax2handler_c ----

sax2handler_c::sax2handler_c() : m_context(g_replyContext.load()) {}

sax2handler_c::~sax2handler_c() { CXMLUtils::GetInstance()->FreeData(); }

int sax2handler_c::Lookup(XMLNameTableId table, const char* name) {
  return LookupXMLElementCode(table, name, m_nameRowIndex, m_lastNameHash);
}

int sax2handler_c::GetUniverseElementCode(const char* name) { return Lookup(XMLNameTableId::Universe, name); }
int sax2handler_c::GetVillageElementCode(const char* name) { return Lookup(XMLNameTableId::Village, name); }
int sax2handler_c::GetURLCommandElementCode(const char* name) { return Lookup(XMLNameTableId::URLCommand, name); }
int sax2handler_c::GetUserGroupElementCode(const char* name) { return Lookup(XMLNameTableId::UserGroup, name); }
int sax2handler_c::GetContentChangeElementCode(const char* name) {
  return Lookup(XMLNameTableId::ContentChange, name);
}
int sax2handler_c::GetCityElementCode(const char* name) { return Lookup(XMLNameTableId::City, name); }
int sax2handler_c::GetLanguageSaveElementCode(const char* name) {
  return Lookup(XMLNameTableId::LanguageSave, name);
}

// ---- CVekXMLParser ----

CVekXMLParser::CVekXMLParser() { HashNameTables(); }

void CVekXMLParser::HashNameTables() {
  // Also makes sure the escaping singleton exists before a handler on another thread needs it.
  CXMLUtils::GetInstance();
  for (int i = 0; i < kXMLNameTableCount; ++i) HashXMLNameTable(GetXMLNameTable(static_cast<XMLNameTableId>(i)));
}

void CVekXMLParser::SetDocumentReader(IVekXMLDocumentReader* reader) { g_documentReader = reader; }

bool CVekXMLParser::CanParse() {
  IVekXMLDocumentReader* reader = g_documentReader.load();
  return reader ? reader->CanParse() : true;
}

std::unique_ptr<sax2handler_c> CVekXMLParser::CreateHandler() {
  std::unique_ptr<sax2handler_c> handler;
  if (IVekXMLDocumentReader* reader = g_documentReader.load()) handler = reader->CreateHandler();
  if (!handler) handler = std::make_unique<sax2handler_c>();
  return handler;
}

bool CVekXMLParser::ParseFile(const CString& path) {
  std::scoped_lock hold(ParseLock());
  const std::unique_ptr<sax2handler_c> handler = CreateHandler();
  return m_parser.ParseFile(path, handler.get());
}

bool CVekXMLParser::ParseBuffer(const std::string& text) {
  std::scoped_lock hold(ParseLock());
  const std::unique_ptr<sax2handler_c> handler = CreateHandler();
  return m_parser.ParseBuffer(text, handler.get());
}

bool CVekXMLParser::ParseFile(const CString& path, int documentKind) {
  std::scoped_lock hold(ParseLock());
  g_documentKind = documentKind;
  bool parsed = false;
  try {
    const std::unique_ptr<sax2handler_c> handler = CreateHandler();
    parsed = m_parser.ParseFile(path, handler.get());
  } catch (...) {
    g_documentKind = kXmlDocumentKindNone;
    throw;
  }
  g_documentKind = kXmlDocumentKindNone;
  return parsed;
}

bool CVekXMLParser::ParseUserFile(const CString& path, CString* problem) {
  std::scoped_lock hold(ParseLock());
  const bool outer = g_userFileParse.exchange(true);
  bool parsed = false;
  CString error;
  int line = 0;
  try {
    const std::unique_ptr<sax2handler_c> handler = CreateHandler();
    parsed = m_parser.ParseFile(path, handler.get());
    error = handler->GetErrorText();
    line = handler->GetErrorLine();
  } catch (...) {
    g_userFileParse = outer;
    throw;
  }
  g_userFileParse = outer;
  if (parsed && error.IsEmpty()) return true;
  if (problem) {
    const std::wstring raw = error.IsEmpty() ? std::wstring(L"the file could not be read") : error.str();
    // The parser quotes the character it met; shown as it is, a control character garbles the box
    // (a byte that is no text at all comes as the replacement character).
    std::wstring text;
    for (const wchar_t c : raw) {
      if (c == 0xFFFD) {
        text += L'?';
        continue;
      }
      if (c >= 0x20 && (c < 0x7F || c > 0x9F)) {
        text += c;
        continue;
      }
      wchar_t hex[8];
      std::swprintf(hex, std::size(hex), L"0x%02X", static_cast<unsigned>(c));
      text += hex;
    }
    if (line > 0) text += L" (line " + std::to_wstring(line) + L")";
    *problem = text.c_str();
  }
  return false;
}

bool CVekXMLParser::ParseReply(const std::string& text, int documentKind) {
  std::scoped_lock hold(ParseLock());
  g_documentKind = documentKind;
  bool parsed = false;
  try {
    if (!text.empty()) {
      const std::unique_ptr<sax2handler_c> handler = CreateHandler();
      parsed = m_parser.ParseBuffer(text, handler.get());
    }
  } catch (...) {
    g_documentKind = kXmlDocumentKindNone;
    throw;
  }
  // The kind goes back before the lock and the busy flag are released, so a parse that waited,
  // or a caller that starts the next reply parse as soon as the flag is down, keeps its kind.
  if (documentKind == kXmlDocumentKindContentChange) g_contentChangeParsed = true;
  g_documentKind = kXmlDocumentKindNone;
  return parsed;
}

// ---- reply parse ----

CXMLReplyParseOwner::~CXMLReplyParseOwner() {
  if (!WaitForParseThread(std::chrono::seconds(10)) && m_thread.joinable()) m_thread.detach();
}

bool CXMLReplyParseOwner::IsParseThreadRunning() const {
  if (!m_thread.joinable() || !m_end) return false;
  std::scoped_lock guard(m_end->lock);
  return !m_end->ended;
}

bool CXMLReplyParseOwner::WaitForParseThread(std::chrono::milliseconds limit) {
  if (!m_thread.joinable()) return true;
  {
    std::unique_lock guard(m_end->lock);
    if (!m_end->changed.wait_for(guard, limit, [this] { return m_end->ended; })) return false;
  }
  m_thread.join();  // the routine has signalled its end and only returns now
  return true;
}

std::string::size_type FindXMLReplyStart(std::string_view reply) {
  const auto lower = reply.find("<?xml");
  if (lower == std::string_view::npos) return std::string::npos;
  const auto upper = reply.find("<?XML");
  return upper < lower ? upper : lower;
}

bool StartXMLReplyParse(CXMLReplyParseOwner& owner, const std::string& reply, void* context) {
  // Made here, not on the thread: singletons are created without a lock.
  CVekXMLParser::GetInstance();
  ReplyState& state = State();
  {
    // The busy test and the flag are one step, so two parses never share the kept text.
    std::scoped_lock guard(state.lock);
    if (state.busy) return false;
    const auto start = FindXMLReplyStart(reply);
    if (start == std::string::npos) return false;
    state.kept.assign(reply, start);
    state.kind = g_documentKind.load();
    state.busy = true;
  }
  if (context) g_replyContext = context;

  // This owner's previous thread has cleared the busy flag, its last step but one.
  if (owner.m_thread.joinable()) owner.m_thread.join();
  auto end = std::make_shared<vek_xml_detail::ReplyThreadEnd>();
  try {
    owner.m_thread = std::thread(XMLReplyParseThread, end);
  } catch (...) {
    std::scoped_lock guard(state.lock);
    state.kept.clear();
    state.busy = false;
    return false;
  }
  owner.m_end = std::move(end);
  return true;
}

bool IsXMLReplyParseBusy() {
  ReplyState& state = State();
  std::scoped_lock guard(state.lock);
  return state.busy;
}
