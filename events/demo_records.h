// Demo records: one thing the user did in one frame (keys held, the mouse, a click, a menu
// command, a tooltip the demo author showed, a finished load, a trip), written as one line of a
// .rec text file and played back into the main view's input state.
//
// A line begins with the record's type code, then its frame and its own fields, separated by
// commas; a text field runs to the end of the line. Files are written with CR LF and read with
// LF or CR LF. A text that itself holds line breaks goes on over the following lines that do not
// begin with a number, and reads back with its line breaks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "platform/base/base.h"
#include "platform/text/cstring.h"

// Record type codes; 7 and every code above 15 are not used.
inline constexpr std::int32_t kRecStart = 0;
inline constexpr std::int32_t kRecEnd = 1;
inline constexpr std::int32_t kRecKey = 2;
inline constexpr std::int32_t kRecMousePos = 3;
inline constexpr std::int32_t kRecMouseClick = 4;
inline constexpr std::int32_t kRecMouseClickFind = 5;
inline constexpr std::int32_t kRecMenu = 6;
inline constexpr std::int32_t kRecShowTooltip = 8;
inline constexpr std::int32_t kRecHideTooltip = 9;
inline constexpr std::int32_t kRecLoadFinished = 10;
inline constexpr std::int32_t kRecWebViewReturn = 11;
inline constexpr std::int32_t kRecDelay = 12;
inline constexpr std::int32_t kRecURLCommand = 13;
inline constexpr std::int32_t kRecGoToLocation = 14;
inline constexpr std::int32_t kRecGoToFinished = 15;
inline constexpr std::int32_t kRecBare = 16;

// The version the demo recorder writes into its start record.
inline constexpr std::int32_t kDemoRecorderVersion = 391100;
// A text field keeps at most this many bytes of its line; the rest of the line is skipped.
inline constexpr std::size_t kMaxRecTextBytes = 64 * 1024;
// The largest screen a played demo may draw on: a tooltip record whose coordinates lie beyond it
// on either side, or whose bubble is wider or taller, is refused.
inline constexpr std::int32_t kDemoScreenExtent = 8192;

// Reads the fields of a .rec file the way the records expect them. Every read that fails leaves
// its output alone; the position stays where the read stopped.
class CRecFileReader {
public:
  explicit CRecFileReader(std::string_view text) : m_text(text) {}

  // White space, then an optional sign and decimal digits ("%ld"). Values beyond 32 bits
  // saturate. False at the end of the file or before anything else.
  bool ReadInt(std::int32_t* out);
  // The same after a comma that must come next (",%ld").
  bool ReadCommaInt(std::int32_t* out);
  bool ReadCommaInt64(std::int64_t* out);
  // A finite decimal number after a comma (",%f").
  bool ReadCommaFloat(float* out);
  // A comma, then the rest of the line without its line end (and the continuation lines).
  bool ReadCommaText(CString* out);
  // Only white space is left.
  bool AtEnd();

private:
  void SkipSpace();
  bool ReadNumber64(std::int64_t* out);
  bool Comma();

  std::string_view m_text;
  std::size_t m_pos = 0;
};

POINT ScreenToMainWindowPos(POINT screen);
POINT MainWindowToScreenPos(POINT window);

class CRecord {
public:
  explicit CRecord(std::int32_t type = kRecBare) : type(type) {}
  virtual ~CRecord() = default;

  // Appends the record's line, ending in "\n".
  virtual void WriteLine(std::string& out) const;
  // The record's fields after its type code.
  virtual void ReadFields(CRecFileReader& in);
  // What the record does when the player plays it.
  virtual void DoAction();
  // Whether the fields read fit what the player can act on; a file with a record that does not
  // is refused.
  virtual bool InRange() const { return true; }

  std::int32_t type;
  std::int32_t index = 0;
  std::int32_t frame = 0;
};

class CRecordStart : public CRecord {
public:
  CRecordStart() : CRecord(kRecStart) {}
  void WriteLine(std::string& out) const override;
  void ReadFields(CRecFileReader& in) override;

  std::int32_t version = 1;
  std::int32_t loopCount = 0;
  std::int32_t loopStart = 0;
  std::int32_t loopEnd = 0;
  bool loopForever = false;
};

// A record that is its type and frame only.
class CRecordFrameOnly : public CRecord {
public:
  explicit CRecordFrameOnly(std::int32_t type) : CRecord(type) {}
  void WriteLine(std::string& out) const override;
  void ReadFields(CRecFileReader& in) override;
};

class CRecordEnd : public CRecordFrameOnly {
public:
  CRecordEnd() : CRecordFrameOnly(kRecEnd) {}
};

class CRecordKey : public CRecord {
public:
  CRecordKey() : CRecord(kRecKey) {}
  void WriteLine(std::string& out) const override;
  // Keeps the key ids 0-67 (at most 68 of them) and ignores any other.
  void ReadFields(CRecFileReader& in) override;
  void DoAction() override;

  std::vector<std::int32_t> keys;
};

class CRecordMousePos : public CRecord {
public:
  CRecordMousePos() : CRecord(kRecMousePos) {}
  void WriteLine(std::string& out) const override;
  void ReadFields(CRecFileReader& in) override;
  void DoAction() override;

  std::uint16_t x = 0;
  std::uint16_t y = 0;
};

class CRecordMouseClick : public CRecord {
public:
  CRecordMouseClick() : CRecord(kRecMouseClick) {}
  void WriteLine(std::string& out) const override;
  void ReadFields(CRecFileReader& in) override;
  void DoAction() override;

  std::uint16_t clickKind = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;

protected:
  explicit CRecordMouseClick(std::int32_t type) : CRecord(type) {}
  void WriteFields(std::string& out) const;
};

class CRecordMouseClickFind : public CRecordMouseClick {
public:
  CRecordMouseClickFind() : CRecordMouseClick(kRecMouseClickFind) {}
  void WriteLine(std::string& out) const override;
  void ReadFields(CRecFileReader& in) override;
  void DoAction() override;

  CString text;
};

class CRecordMenu : public CRecord {
public:
  CRecordMenu() : CRecord(kRecMenu) {}
  void WriteLine(std::string& out) const override;
  void ReadFields(CRecFileReader& in) override;
  void DoAction() override;

  std::int32_t commandId = 0;
};

class CRecordShowTooltip : public CRecord {
public:
  CRecordShowTooltip() : CRecord(kRecShowTooltip) {}
  void WriteLine(std::string& out) const override;
  // Colours come back opaque; the font is not in the file and keeps its default.
  void ReadFields(CRecFileReader& in) override;
  void DoAction() override;
  // The bubble (text box and pointer) fits the screen.
  bool InRange() const override;

  CString text = L"Put Tooltip text here";
  POINT pos{};
  SIZE size{160, 40};
  bool hasPointer = false;
  POINT points[3]{};
  std::uint32_t fillColor = 0xFFFFFFC4;
  std::uint32_t borderColor = 0xFF404040;
  std::uint32_t textColor = 0xFF000000;
  CString fontName = L"Microsoft Sans Serif";
  std::int32_t fontSize = 12;
};

class CRecordHideTooltip : public CRecordFrameOnly {
public:
  CRecordHideTooltip() : CRecordFrameOnly(kRecHideTooltip) {}
  void DoAction() override;
};

class CRecordLoadFinished : public CRecordFrameOnly {
public:
  CRecordLoadFinished() : CRecordFrameOnly(kRecLoadFinished) {}
};

class CRecordWebViewReturn : public CRecordFrameOnly {
public:
  CRecordWebViewReturn() : CRecordFrameOnly(kRecWebViewReturn) {}
  void DoAction() override;
};

class CRecordDelay : public CRecord {
public:
  CRecordDelay() : CRecord(kRecDelay) {}
  void WriteLine(std::string& out) const override;
  void ReadFields(CRecFileReader& in) override;

  std::int64_t delay = 0;  // milliseconds
};

class CRecordURLCommand : public CRecord {
public:
  CRecordURLCommand() : CRecord(kRecURLCommand) {}
  void WriteLine(std::string& out) const override;
  void ReadFields(CRecFileReader& in) override;
  // Hands the command to the main view, whose command parser accepts only product-scheme
  // commands.
  void DoAction() override;

  CString text;
};

class CRecordGoToLocation : public CRecord {
public:
  CRecordGoToLocation() : CRecord(kRecGoToLocation) {}
  void WriteLine(std::string& out) const override;
  void ReadFields(CRecFileReader& in) override;
  void DoAction() override;

  CVector3 pos;
  CVector3 lookAt;
  bool byTaxi = true;
};

class CRecordGoToFinished : public CRecordFrameOnly {
public:
  CRecordGoToFinished() : CRecordFrameOnly(kRecGoToFinished) {}
};

// A new record of the type with its defaults; null for a code that names no record.
std::unique_ptr<CRecord> CreateDemoRecord(std::int32_t type);

// The file's bytes as written on disk: every line end becomes CR LF.
std::string ToRecFileBytes(std::string_view lines);
