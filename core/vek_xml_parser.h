// The program's main document parser and its handler, and the parse of server replies on a
// thread of their own.
//
// The city description reader plugs in at start-up: it registers its seven name tables
// (core/xml_names.h) and a document reader (below) that makes its handler, a subclass of
// sax2handler_c with the start-element, end-element, characters and fatal-error callbacks, and
// that answers the pre-parse check. Without a reader every parse runs with a plain
// sax2handler_c and the check answers true.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/singleton.h"
#include "core/xml_handler.h"
#include "core/xml_names.h"
#include "core/xml_parser.h"
#include "platform/text/cstring.h"

// Document kinds: the kind selects the reader's name table; 7 means that no document is read.
inline constexpr int kXmlDocumentKindContentChange = 3;
inline constexpr int kXmlDocumentKindNone = 7;

// The kind of the document being read. The caller sets it before it starts a parse; the
// reply-parse thread sets it back to 7 when its parse has finished.
int GetXmlDocumentKind();
void SetXmlDocumentKind(int kind);
// True once after a reply parse of kind 3 has finished; the city scene's per-frame step takes it.
bool TakeContentChangeParsed();
// True while ParseUserFile runs: handlers record a fatal error instead of reporting it.
bool IsUserFileParse();

class sax2handler_c : public CXMLHandlerXerces {
public:
  // Takes the reply context current at creation.
  sax2handler_c();
  // Also frees the escaping buffer of CXMLUtils, when this thread made it.
  ~sax2handler_c() override;
  sax2handler_c(const sax2handler_c&) = delete;
  sax2handler_c& operator=(const sax2handler_c&) = delete;

  // The object that asked for the document (the reply context), or null.
  void* GetContext() const { return m_context; }

  // Element code of the name in one table, or 117. Each leaves the row of the match (or the end
  // row) and the name's hash in the handler.
  int GetUniverseElementCode(const char* name);
  int GetVillageElementCode(const char* name);
  int GetURLCommandElementCode(const char* name);
  int GetUserGroupElementCode(const char* name);
  int GetContentChangeElementCode(const char* name);
  int GetCityElementCode(const char* name);
  int GetLanguageSaveElementCode(const char* name);

  int GetNameRowIndex() const { return m_nameRowIndex; }
  std::uint32_t GetLastNameHash() const { return m_lastNameHash; }

protected:
  void* m_context = nullptr;
  int m_nameRowIndex = 0;
  std::uint32_t m_lastNameHash = 0;

private:
  int Lookup(XMLNameTableId table, const char* name);
};

// What the city description reader registers. Both operations run on the parsing thread, which
// is the reply-parse thread for replies: a box to show from there goes to the user-interface
// thread.
class IVekXMLDocumentReader {
public:
  virtual ~IVekXMLDocumentReader() = default;
  // The pre-parse check; false refuses the parse.
  virtual bool CanParse() = 0;
  // The handler of one parse; null falls back to a plain sax2handler_c.
  virtual std::unique_ptr<sax2handler_c> CreateHandler() = 0;
};

class CVekXMLParser : public CTVekSingleton<CVekXMLParser> {
public:
  // Starts the XML library and hashes the seven name tables.
  CVekXMLParser();
  ~CVekXMLParser() override = default;

  // Parse with a new handler that is destroyed afterwards; the result is the front end's.
  // Parses never overlap: each holds the process-wide parse lock to its end, so a parse waits
  // for a running one (a reply parse on its thread, for instance).
  [[nodiscard]] bool ParseFile(const CString& path);
  [[nodiscard]] bool ParseBuffer(const std::string& text);
  // A file read as `documentKind`: the kind is set once the lock is held (a running reply parse
  // keeps its own kind to its end) and is back to 7 when the parse ends.
  [[nodiscard]] bool ParseFile(const CString& path, int documentKind);
  // A file of the user's own (the history, My Places). Its faults are not the city's: a file that
  // does not parse shows no box and stops no loading; false, and `problem` says what is wrong and
  // where, for the caller to tell the user. What was read before the fault has been handed on.
  [[nodiscard]] bool ParseUserFile(const CString& path, CString* problem);
  // The reply-parse thread's step: the same with a buffer; the kind goes back to 7 before the
  // lock is released.
  bool ParseReply(const std::string& text, int documentKind);

  // The registered reader's check; true without one.
  bool CanParse();

  // Fills the hashes of every registered name table, in table order.
  static void HashNameTables();

  // Registers the document reader (null removes it). The reader must outlive every parse.
  static void SetDocumentReader(IVekXMLDocumentReader* reader);

private:
  class CMainParser : public CXMLParserXerces {
  public:
    explicit CMainParser(CVekXMLParser& owner) : m_owner(owner) {}
    bool CanParse() override { return m_owner.CanParse(); }

  private:
    CVekXMLParser& m_owner;
  };

  std::unique_ptr<sax2handler_c> CreateHandler();

  CMainParser m_parser{*this};
};

namespace vek_xml_detail {
struct ReplyThreadEnd;
}

// The record a caller keeps for its reply parses: the thread of its last parse.
class CXMLReplyParseOwner {
public:
  CXMLReplyParseOwner() = default;
  // Waits up to 10 seconds for a thread still running; one that outlives that is left to end
  // on its own.
  ~CXMLReplyParseOwner();
  CXMLReplyParseOwner(const CXMLReplyParseOwner&) = delete;
  CXMLReplyParseOwner& operator=(const CXMLReplyParseOwner&) = delete;

  // True while the thread of this owner's last parse has not ended.
  bool IsParseThreadRunning() const;
  // Waits at most `limit` for that thread to end; true when it has (or there was none).
  bool WaitForParseThread(std::chrono::milliseconds limit);

private:
  friend bool StartXMLReplyParse(CXMLReplyParseOwner& owner, const std::string& reply, void* context);

  std::shared_ptr<vek_xml_detail::ReplyThreadEnd> m_end;
  std::thread m_thread;
};

// Where the document of a reply begins: the first "<?xml", or an earlier "<?XML"; npos when the
// reply holds no "<?xml" (a reply with only "<?XML" is not taken).
std::string::size_type FindXMLReplyStart(std::string_view reply);

// Parses a reply on a thread of its own with the main document parser, from its "<?xml" on.
// Refused (false) while another reply parse runs or when the reply holds no document. A
// non-null context becomes the reply context of every handler made afterwards.
[[nodiscard]] bool StartXMLReplyParse(CXMLReplyParseOwner& owner, const std::string& reply, void* context);

// True from an accepted StartXMLReplyParse until its thread has finished the parse.
bool IsXMLReplyParseBusy();
