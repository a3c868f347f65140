/*
 * Turns demo records into lines of a .rec file and back, and carries out what they recorded. A
 * line holds the type code and then comma-separated fields, and a type's ReadFields must take them
 * in the order in which its WriteLine puts them. On loading, the type code picks the class, then
 * the record reads its own fields through the shared reader; a field missing from the line keeps
 * its default. DoAction works through the demo input state, the view hooks, the cursor or posted
 * events.
 */
#include "events/demo_records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "events/demo_input.h"
#include "events/hl_event_classes.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "platform/text/convert.h"
#include "platform/time/time.h"
#include "platform/ui/cursor.h"

namespace {

// Unlike the C library's tests, these take char values below 0 and don't depend on the locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Numbers out of range stop at the nearest end: 3000000000 becomes 2147483647.
std::int32_t Clamp32(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

void Put(std::string& out, std::int64_t v) {
  out += ',';
  out += std::to_string(v);
}

// Two decimals, rounded from the float's exact value, whatever the process's locale.
void PutFixed2(std::string& out, float v) {
  // Large enough for any finite float: the greatest has 39 digits before the point, 43 characters
  // with sign, point and decimals.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 2);
  out += ',';
  out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// A record is one line, so a line end inside the text is written as a lone CR, which the
// file's text mode keeps within the line; the reader turns it back. Line ends that close the
// text are written as they are: the reader skips the blank lines they make.
void PutText(std::string& out, const CString& text) {
  out += ',';
  const std::string bytes = plat::WideToUtf8(text.str());
  const std::size_t last = bytes.find_last_not_of("\r\n");
  const std::size_t bodyEnd = last == std::string::npos ? 0 : last + 1;
  for (std::size_t i = 0; i < bodyEnd; ++i) {
    // Of a CR LF pair only the LF goes on, as one CR: "a", CR LF, "b", LF comes out as "a", CR,
    // "b", LF.
    if (bytes[i] == '\r' && i + 1 < bodyEnd && bytes[i + 1] == '\n') continue;
    out += bytes[i] == '\n' ? '\r' : bytes[i];
  }
  out.append(bytes, bodyEnd, std::string::npos);
}

// The top byte isn't written; ReadOpaqueColor sets it to 0xFF. 0xFF102030 is written as
// ",16,32,48".
void PutRgb(std::string& out, std::uint32_t color) {
  Put(out, (color >> 16) & 0xFF);
  Put(out, (color >> 8) & 0xFF);
  Put(out, color & 0xFF);
}

std::uint32_t ReadOpaqueColor(CRecFileReader& in, std::uint32_t current) {
  std::int32_t r = 0, g = 0, b = 0;
  if (!in.ReadCommaInt(&r) || !in.ReadCommaInt(&g) || !in.ReadCommaInt(&b)) return current;
  return 0xFF000000u + static_cast<std::uint32_t>(r) * 65536u + static_cast<std::uint32_t>(g) * 256u +
         static_cast<std::uint32_t>(b);
}

void ReadU16(CRecFileReader& in, std::uint16_t* out) {
  std::int32_t v = 0;
  if (in.ReadCommaInt(&v)) *out = static_cast<std::uint16_t>(v);
}

void ReadBool(CRecFileReader& in, bool* out) {
  std::int32_t v = 0;
  if (in.ReadCommaInt(&v)) *out = v != 0;
}

void PostUntimed(std::int32_t code) { Vekra::CVekEventMgr::GetInstance()->PostEvent(code, false, 0, 0, Vekra::VEK_LIST_BOTH); }

}  // namespace

// ---- reader ----

void CRecFileReader::SkipSpace() {
  while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) ++m_pos;
}

// White space is skipped first, so blank lines, such as those left by a text's closing line ends,
// aren't taken for records.
bool CRecFileReader::AtEnd() {
  SkipSpace();
  return m_pos >= m_text.size();
}

bool CRecFileReader::ReadNumber64(std::int64_t* out) {
  SkipSpace();
  std::size_t p = m_pos;
  bool negative = false;
  if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-')) negative = m_text[p++] == '-';
  if (p >= m_text.size() || !IsDigit(m_text[p])) return false;
  std::int64_t v = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (; p < m_text.size() && IsDigit(m_text[p]); ++p) {
    const int d = m_text[p] - '0';
    // Tested before multiplying, so v can't overflow: 922337203685477580 may take a 7, giving the
    // greatest value, while an 8 sets v to that value. It then stays there for the remaining
    // digits, and its negative is still in range.
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
  }
  m_pos = p;
  *out = negative ? -v : v;
  return true;
}

// Doesn't skip white space, so at the end of a line it finds no comma and the fields left keep
// their defaults instead of being taken from the next line. A line with too many numbers leaves a
// comma over, on which LoadFrom then fails.
bool CRecFileReader::Comma() {
  if (m_pos < m_text.size() && m_text[m_pos] == ',') {
    ++m_pos;
    return true;
  }
  return false;
}

bool CRecFileReader::ReadInt(std::int32_t* out) {
  std::int64_t v = 0;
  if (!ReadNumber64(&v)) return false;
  *out = Clamp32(v);
  return true;
}

// An empty field uses up its comma and keeps its value: in "3,,5" the field after it still gets 5.
bool CRecFileReader::ReadCommaInt(std::int32_t* out) { return Comma() && ReadInt(out); }

bool CRecFileReader::ReadCommaInt64(std::int64_t* out) { return Comma() && ReadNumber64(out); }

bool CRecFileReader::ReadCommaFloat(float* out) {
  if (!Comma()) return false;
  SkipSpace();
  std::size_t p = m_pos;
  // from_chars takes no leading plus and skips no white space, so both are dealt with here.
  if (p < m_text.size() && m_text[p] == '+') ++p;
  float v = 0;
  const auto r = std::from_chars(m_text.data() + p, m_text.data() + m_text.size(), v);
  // A number too large for a float, an infinity or a NaN leaves the field as it was.
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  m_pos = static_cast<std::size_t>(r.ptr - m_text.data());
  *out = v;
  return true;
}

bool CRecFileReader::ReadCommaText(CString* out) {
  if (!Comma()) return false;
  // The rest of the line; the line end that closes it stays at the end of the text, as the
  // file's text mode reads it (LF).
  const std::size_t newline = m_text.find('\n', m_pos);
  const std::size_t end = newline == std::string_view::npos ? m_text.size() : newline;
  std::string_view line = m_text.substr(m_pos, end - m_pos);
  // This CR belongs to the line end; left in, it would become an extra line feed below.
  if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The text is cut to the limit, but m_pos still goes behind the whole line, so the next record
  // starts in the right place.
  std::string bytes(line.substr(0, kMaxRecTextBytes));
  std::replace(bytes.begin(), bytes.end(), '\r', '\n');
  // The line's own end becomes part of the text: "a", CR, "b", CR LF is read as "a", LF, "b", LF.
  if (newline != std::string_view::npos && bytes.size() < kMaxRecTextBytes) bytes += '\n';
  m_pos = newline != std::string_view::npos ? newline + 1 : end;
  *out = CString(plat::Utf8ToWide(bytes).c_str());
  return true;
}

// ---- positions ----

POINT ScreenToMainWindowPos(POINT screen) {
  const auto& input = DemoInput();
  if (!input.hasMainWindow) return screen;
  // With the window's left edge at 100, screen x 130 gives 30; if the window is at 400 during
  // playback, MainWindowToScreenPos makes 430 of it.
  return {screen.x - input.mainWindowRect.left, screen.y - input.mainWindowRect.top};
}

POINT MainWindowToScreenPos(POINT window) {
  const auto& input = DemoInput();
  if (!input.hasMainWindow) return window;
  return {window.x + input.mainWindowRect.left, window.y + input.mainWindowRect.top};
}

// ---- records ----

void CRecord::WriteLine(std::string& out) const {
  out += std::to_string(type);
  Put(out, frame);
  out += '\n';
}

void CRecord::ReadFields(CRecFileReader& in) { in.ReadCommaInt(&frame); }

void CRecord::DoAction() {}

void CRecordStart::WriteLine(std::string& out) const {
  // The start line has no frame field: the version follows the type directly.
  out += std::to_string(type);
  Put(out, version);
  Put(out, loopForever ? 1 : 0);
  Put(out, loopCount);
  Put(out, loopStart);
  Put(out, loopEnd);
  out += '\n';
}

void CRecordStart::ReadFields(CRecFileReader& in) {
  in.ReadCommaInt(&version);
  ReadBool(in, &loopForever);
  in.ReadCommaInt(&loopCount);
  in.ReadCommaInt(&loopStart);
  in.ReadCommaInt(&loopEnd);
}

void CRecordFrameOnly::WriteLine(std::string& out) const { CRecord::WriteLine(out); }

void CRecordFrameOnly::ReadFields(CRecFileReader& in) { in.ReadCommaInt(&frame); }

void CRecordKey::WriteLine(std::string& out) const {
  out += std::to_string(type);
  Put(out, frame);
  Put(out, static_cast<std::int64_t>(keys.size()));
  for (auto key : keys) Put(out, key);
  out += '\n';
}

void CRecordKey::ReadFields(CRecFileReader& in) {
  in.ReadCommaInt(&frame);
  std::int32_t count = 0;
  in.ReadCommaInt(&count);
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t key = 0;
    if (!in.ReadCommaInt(&key)) break;  // nothing more of the list can be read
    // Ids out of range are read but not kept, and at most kDemoKeyCount are, however large the
    // count in the file.
    if (key >= 0 && key < kDemoKeyCount && keys.size() < static_cast<std::size_t>(kDemoKeyCount)) keys.push_back(key);
  }
}

void CRecordKey::DoAction() {
  auto& flags = DemoInput().keyFlags;
  for (auto key : keys) {
    // Flags are only set here; PlayFrame clears them before it plays, so a key held over several
    // frames needs a record in each.
    if (key >= 0 && key < kDemoKeyCount) flags[static_cast<std::size_t>(key)] = 1;
  }
}

void CRecordMousePos::WriteLine(std::string& out) const {
  out += std::to_string(type);
  Put(out, frame);
  Put(out, x);
  Put(out, y);
  out += '\n';
}

void CRecordMousePos::ReadFields(CRecFileReader& in) {
  in.ReadCommaInt(&frame);
  ReadU16(in, &x);
  ReadU16(in, &y);
}

void CRecordMousePos::DoAction() {
  auto& input = DemoInput();
  input.playedCursorX = x;
  input.playedCursorY = y;
  // Marks the move below as the player's own. The stored position stays relative to the window,
  // while SetCursorPos takes screen coordinates.
  input.playedCursorAtMs = plat::TickCount64();
  const POINT screen = MainWindowToScreenPos({x, y});
  plat::SetCursorPos(screen.x, screen.y);
}

void CRecordMouseClick::WriteFields(std::string& out) const {
  out += std::to_string(type);
  Put(out, frame);
  Put(out, x);
  Put(out, y);
  Put(out, clickKind);
}

void CRecordMouseClick::WriteLine(std::string& out) const {
  WriteFields(out);
  out += '\n';
}

void CRecordMouseClick::ReadFields(CRecFileReader& in) {
  in.ReadCommaInt(&frame);
  ReadU16(in, &x);
  ReadU16(in, &y);
  ReadU16(in, &clickKind);
}

void CRecordMouseClick::DoAction() {
  auto& input = DemoInput();
  input.clickKind = clickKind;
  input.pendingClickKind = clickKind;
  input.clickX = x;
  input.clickY = y;
  input.playedClickKind = clickKind;
}

void CRecordMouseClickFind::WriteLine(std::string& out) const {
  WriteFields(out);
  PutText(out, text);
  out += '\n';
}

void CRecordMouseClickFind::ReadFields(CRecFileReader& in) {
  CRecordMouseClick::ReadFields(in);
  in.ReadCommaText(&text);
}

void CRecordMouseClickFind::DoAction() {
  CRecordMouseClick::DoAction();
  auto& input = DemoInput();
  input.foundClickRequest = true;
  input.foundClickRequestText = text;
}

void CRecordMenu::WriteLine(std::string& out) const {
  out += std::to_string(type);
  Put(out, frame);
  Put(out, commandId);
  out += '\n';
}

void CRecordMenu::ReadFields(CRecFileReader& in) {
  in.ReadCommaInt(&frame);
  in.ReadCommaInt(&commandId);
}

void CRecordMenu::DoAction() { DemoInput().menuCommand = commandId; }

void CRecordShowTooltip::WriteLine(std::string& out) const {
  out += std::to_string(type);
  Put(out, frame);
  Put(out, pos.x);
  Put(out, pos.y);
  Put(out, size.cx);
  Put(out, size.cy);
  PutRgb(out, fillColor);
  PutRgb(out, borderColor);
  PutRgb(out, textColor);
  // The flag goes before the points, which are written only when it is set, so the reader knows
  // whether to expect them.
  Put(out, hasPointer ? 1 : 0);
  if (hasPointer) {
    for (const auto& p : points) {
      Put(out, p.x);
      Put(out, p.y);
    }
  }
  // Last, because the text takes the rest of the line, commas included.
  PutText(out, text);
  out += '\n';
}

void CRecordShowTooltip::ReadFields(CRecFileReader& in) {
  in.ReadCommaInt(&frame);
  in.ReadCommaInt(&pos.x);
  in.ReadCommaInt(&pos.y);
  in.ReadCommaInt(&size.cx);
  in.ReadCommaInt(&size.cy);
  fillColor = ReadOpaqueColor(in, fillColor);
  borderColor = ReadOpaqueColor(in, borderColor);
  textColor = ReadOpaqueColor(in, textColor);
  ReadBool(in, &hasPointer);
  if (hasPointer) {
    for (auto& p : points) {
      in.ReadCommaInt(&p.x);
      in.ReadCommaInt(&p.y);
    }
  }
  in.ReadCommaText(&text);
}

// The bubble and its pointer together must lie within kDemoScreenExtent of the origin and be no
// wider or higher than that. With E for the limit, a bubble from -E to 0 passes, but a pointer tip
// at 1 makes it E + 1 wide and it fails.
bool CRecordShowTooltip::InRange() const {
  const auto onScreen = [](std::int64_t v) { return v >= -kDemoScreenExtent && v <= kDemoScreenExtent; };
  if (size.cx < 0 || size.cy < 0 || size.cx > kDemoScreenExtent || size.cy > kDemoScreenExtent) return false;
  // The sums are 64-bit, because a position near the 32-bit maximum plus the size would overflow.
  std::int64_t left = pos.x, top = pos.y, right = std::int64_t{pos.x} + size.cx, bottom = std::int64_t{pos.y} + size.cy;
  for (const POINT& p : points) {
    if (!hasPointer) break;
    left = std::min<std::int64_t>(left, p.x);
    top = std::min<std::int64_t>(top, p.y);
    right = std::max<std::int64_t>(right, p.x);
    bottom = std::max<std::int64_t>(bottom, p.y);
  }
  return onScreen(left) && onScreen(top) && onScreen(right) && onScreen(bottom) &&
         right - left <= kDemoScreenExtent && bottom - top <= kDemoScreenExtent;
}

void CRecordShowTooltip::DoAction() {
  const auto& hooks = GetDemoViewHooks();
  CDemoTooltipWindow* window = hooks.tooltipWindow ? hooks.tooltipWindow() : nullptr;
  if (!window) return;
  // Hidden while its parts are changed and shown again at the end. Font name and size aren't in
  // the file, so a loaded record uses its defaults.
  window->DoHide();
  window->SetFont(fontName, fontSize);
  window->SetText(text);
  window->SetColors(fillColor, textColor, borderColor);
  window->SetTextRect(pos, size);
  if (hasPointer) {
    window->SetPointer(true, points);
  } else {
    window->SetPointerVisible(false);
  }
  window->SetTextAlignment(0);
  window->DoShow();
}

void CRecordHideTooltip::DoAction() {
  const auto& hooks = GetDemoViewHooks();
  CDemoTooltipWindow* window = hooks.tooltipWindow ? hooks.tooltipWindow() : nullptr;
  if (!window) return;
  window->DoHide();
  // Posted only when there is a tooltip window; CPlayBack::Stop hides the tooltip without this
  // event.
  PostUntimed(Vekra::TooltipWasHidden);
}

void CRecordWebViewReturn::DoAction() {
  DemoInput().returnFromWebView = true;
  if (const auto& hooks = GetDemoViewHooks(); hooks.resetWebViewState) hooks.resetWebViewState();
}

void CRecordDelay::WriteLine(std::string& out) const {
  out += std::to_string(type);
  Put(out, frame);
  Put(out, delay);
  out += '\n';
}

void CRecordDelay::ReadFields(CRecFileReader& in) {
  in.ReadCommaInt(&frame);
  // Read as 64 bits and not limited here; PlayFrame cuts it to a day and does the waiting.
  in.ReadCommaInt64(&delay);
}

void CRecordURLCommand::WriteLine(std::string& out) const {
  out += std::to_string(type);
  Put(out, frame);
  PutText(out, text);
  out += '\n';
}

void CRecordURLCommand::ReadFields(CRecFileReader& in) {
  in.ReadCommaInt(&frame);
  in.ReadCommaText(&text);
}

void CRecordURLCommand::DoAction() {
  // Stored before the event is posted, as the text doesn't travel with the event. There is one
  // slot, so a command not yet taken is replaced.
  DemoInput().pendingUrlCommand = text;
  PostUntimed(Vekra::CallDoTryVekCommand);
}

void CRecordGoToLocation::WriteLine(std::string& out) const {
  out += std::to_string(type);
  Put(out, frame);
  Put(out, byTaxi ? 1 : 0);
  // Two decimals move a coordinate by at most 0.005, well inside the 0.1 that DoReactOnStop
  // allows.
  for (int i = 0; i < 3; ++i) PutFixed2(out, pos[i]);
  for (int i = 0; i < 3; ++i) PutFixed2(out, lookAt[i]);
  out += '\n';
}

void CRecordGoToLocation::ReadFields(CRecFileReader& in) {
  in.ReadCommaInt(&frame);
  ReadBool(in, &byTaxi);
  for (int i = 0; i < 3; ++i) in.ReadCommaFloat(&pos[i]);
  for (int i = 0; i < 3; ++i) in.ReadCommaFloat(&lookAt[i]);
}

void CRecordGoToLocation::DoAction() {
  std::unique_ptr<Vekra::CHLEvent> event;
  if (byTaxi) {
    auto taxi = std::make_unique<Vekra::CHLStartTaxiEvent>();
    taxi->SetTarget(pos, lookAt);
    event = std::move(taxi);
  } else {
    auto user = std::make_unique<Vekra::CHLUserPositionEvent>();
    user->SetPos(pos);
    user->SetLookAt(lookAt);
    event = std::move(user);
  }
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), L"CCRecordGoToLocation::DoAction", __LINE__, 0);
}

// Gives null for an unknown code, which makes LoadFrom refuse the whole file, so a new type needs
// a case here.
std::unique_ptr<CRecord> CreateDemoRecord(std::int32_t type) {
  switch (type) {
    case kRecStart: return std::make_unique<CRecordStart>();
    case kRecEnd: return std::make_unique<CRecordEnd>();
    case kRecKey: return std::make_unique<CRecordKey>();
    case kRecMousePos: return std::make_unique<CRecordMousePos>();
    case kRecMouseClick: return std::make_unique<CRecordMouseClick>();
    case kRecMouseClickFind: return std::make_unique<CRecordMouseClickFind>();
    case kRecMenu: return std::make_unique<CRecordMenu>();
    case kRecShowTooltip: return std::make_unique<CRecordShowTooltip>();
    case kRecHideTooltip: return std::make_unique<CRecordHideTooltip>();
    case kRecLoadFinished: return std::make_unique<CRecordLoadFinished>();
    case kRecWebViewReturn: return std::make_unique<CRecordWebViewReturn>();
    case kRecDelay: return std::make_unique<CRecordDelay>();
    case kRecURLCommand: return std::make_unique<CRecordURLCommand>();
    case kRecGoToLocation: return std::make_unique<CRecordGoToLocation>();
    case kRecGoToFinished: return std::make_unique<CRecordGoToFinished>();
    default: return nullptr;
  }
}

std::string ToRecFileBytes(std::string_view lines) {
  std::string out;
  out.reserve(lines.size() + lines.size() / 8);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // An LF that already has its CR before it gets no second one: "5,1", LF becomes "5,1", CR LF,
    // while a text ending in CR LF stays as it is.
    if (lines[i] == '\n' && (i == 0 || lines[i - 1] != '\r')) out += '\r';
    out += lines[i];
  }
  return out;
}
