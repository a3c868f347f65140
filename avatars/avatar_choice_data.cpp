/*
 * Keeps an avatar's appearance as a list of numbered parts and turns that record into text and
 * back. Parsing finds or adds a part by its number and hands the fields to the part's setters,
 * which compare ids with the old ones and raise the change marks; writing puts the same fields out
 * in the order the parser takes them. A part also holds materials and an item mesh entered in the
 * world's shared tables, so emptying the record, as its destructor does, resets the parts first.
 */
#include "avatars/avatar_choice_data.h"

#include <climits>
#include <cwchar>
#include <cwctype>
#include <string>

#include "city/world.h"
#include "engine/material.h"
#include "engine/skinned_mesh.h"

namespace {

constexpr int kAppearanceFormat = 100;

// Read as the C runtime's wide atoi reads: blanks, a sign, the digits that follow; 0 without
// digits. A number past the range gives the range's end.
std::int32_t ReadNumber(const CString& text) {
  const std::wstring& s = text.str();
  std::size_t i = 0;
  while (i < s.size() && std::iswspace(static_cast<wint_t>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
  long long value = 0;
  for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
    value = value * 10 + (s[i] - L'0');
    // INT_MAX + 1 is let through because it is the magnitude of INT_MIN: -2147483648 is kept
    // exactly, while 2147483648 becomes 2147483647. Stopping here also keeps a long run of digits
    // from overflowing the long long.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

// Two characters read as the C runtime's wide strtol reads them in base 16.
std::int32_t ReadHexPair(const std::wstring& text, std::size_t at) {
  // The start must lie within the text, or substr throws; the caller checks for eight characters
  // first. Reading stops at the first character that is no hex digit, so "1G" gives 1 and "G1"
  // gives 0.
  const std::wstring pair = text.substr(at, 2);
  return static_cast<std::int32_t>(std::wcstol(pair.c_str(), nullptr, 16));
}

// Takes the material out of the avatars' material manager and lets it go.
void RemoveMaterial(std::uint32_t& id, boost::shared_ptr<C3DMaterial>& material) {
  if (id != 0 && material && C3DWorld::HasInstance()) {
    C3DMaterialManagerMap& managers = C3DWorld::GetInstance()->GetMaterialManagers();
    C3DMaterialManager* manager = managers.GetManager(kAvatarMaterialManagerId);
    boost::shared_ptr<C3DMaterial> stored;
    if (manager != nullptr && manager->GetShared(id, &stored) && stored == material)
      (void)managers.RemoveMaterial(kAvatarMaterialManagerId, id, 0);
  }
  // Cleared even when nothing was taken out, so a second call does nothing.
  id = 0;
  material.reset();
}

}  // namespace

// ---- CAvatarItemData ----

CAvatarItemData::~CAvatarItemData() = default;

void CAvatarItemData::SetColourValue(std::int32_t value, bool keepComponents) {
  m_colourValue = value;
  if (keepComponents) return;
  m_red = m_green = m_blue = m_alpha = -1;
}

void CAvatarItemData::SetColours(std::int32_t red, std::int32_t green, std::int32_t blue, std::int32_t alpha,
                                 std::int32_t value) {
  m_colourValue = value;
  const auto set = [this](std::int32_t& component, std::int32_t to) {
    if (component == to) return;
    component = to;
    m_coloursSet = true;
  };
  set(m_red, red);
  set(m_green, green);
  set(m_blue, blue);
  set(m_alpha, alpha);
}

void CAvatarItemData::SetTextureId(std::int32_t id, bool force) {
  // A fresh part is marked even for id 0, which equals its initial id. The mark is only raised
  // here; setting the same id again does not lower it.
  if (force || id != m_textureId || m_textureFirstTime) {
    m_textureChanged = true;
    m_textureFirstTime = false;
  }
  m_textureId = id;
}

void CAvatarItemData::SetMeshId(std::int32_t id) {
  if (id != m_meshId || m_meshFirstTime) {
    m_meshChanged = true;
    m_meshToBuild = true;
    // A new mesh needs its texture applied again even if the texture id stays the same.
    m_textureChanged = true;
    m_meshFirstTime = false;
    m_textureFirstTime = false;
  }
  m_meshId = id;
}

void CAvatarItemData::SetOwnTexture(bool own) {
  if (own != m_ownTexture) m_textureChanged = true;
  m_ownTexture = own;
}

bool CAvatarItemData::HasAllColours() const { return m_red != -1 && m_green != -1 && m_blue != -1 && m_alpha != -1; }

void CAvatarItemData::SetColoursFromText(const CString& text) {
  const std::wstring& s = text.str();
  if (s.size() != 8) {
    m_red = m_green = m_blue = m_alpha = -1;
    return;
  }
  m_red = ReadHexPair(s, 0);
  m_green = ReadHexPair(s, 2);
  m_blue = ReadHexPair(s, 4);
  m_alpha = ReadHexPair(s, 6);
  m_coloursSet = true;
  // Explicit components replace the colour value read just before them: the part
  // `3,12,5,40,FF8000FF` ends with red 255, green 128, blue 0, alpha 255 and value 0.
  m_colourValue = 0;
}

CString CAvatarItemData::GetColourText() const {
  if (!HasAllColours()) return CString(L"0");
  CString text;
  // The width of 2 pads with a blank, which the next step turns into a zero: 5 becomes " 5", then
  // "05". Components must stay within 0 to 255, since a third digit would make the text longer
  // than the eight characters the reader accepts.
  text.Format(L"%2X%2X%2X%2X", m_red, m_green, m_blue, m_alpha);
  text.Replace(L' ', L'0');
  return text;
}

void CAvatarItemData::Reset() {
  m_red = m_green = m_blue = m_alpha = -1;
  m_partNumber = 0;
  m_colourValue = 0;
  m_textureId = 0;
  m_meshId = 0;
  m_coloursSet = false;
  m_textureChanged = false;
  m_meshChanged = false;
  m_meshToBuild = false;
  m_ownTexture = false;
  ReleaseResources();
  if (m_itemMeshListId != 0 && m_itemMesh && C3DWorld::HasInstance()) {
    CRenderQueue& queue = C3DWorld::GetInstance()->GetRenderQueue();
    boost::shared_ptr<C3DVisibleEntity> listed;
    // Compared as C3DVisibleEntity pointers, the type the queue hands out, so that both sides are
    // addresses of the same base.
    if (queue.GetSharedItem(m_itemMeshListId, m_itemMeshKey, &listed) &&
        listed.get() == static_cast<C3DVisibleEntity*>(m_itemMesh.get()))
      (void)queue.RemoveItem(m_itemMeshListId, m_itemMeshKey);
  }
  m_itemMeshKey = 0;
  m_itemMeshListId = 0;
}

void CAvatarItemData::ReleaseResources() {
  m_textureResource = nullptr;
  m_meshResource = nullptr;
  RemoveMaterial(m_plainMaterialId, m_plainMaterial);
  RemoveMaterial(m_colouredMaterialId, m_colouredMaterial);
}

// ---- CAvatarChoiceData ----

CAvatarChoiceData::CAvatarChoiceData() { Clear(); }

CAvatarChoiceData::~CAvatarChoiceData() { Clear(); }

void CAvatarChoiceData::Clear() {
  m_avatarId = 0;
  m_baseMeshId = 0;
  ClearParts();
}

void CAvatarChoiceData::ClearParts() {
  for (const auto& part : m_parts) {
    // Dropping the pointer would not be enough: the part's destructor takes nothing out of the
    // world's tables, and another holder may keep the part alive.
    if (part) part->Reset();
  }
  m_parts.clear();
}

boost::shared_ptr<CAvatarItemData> CAvatarChoiceData::FindPart(std::int32_t number) const {
  for (const auto& part : m_parts) {
    if (part && part->GetPartNumber() == number) return part;
  }
  return {};
}

// Null and repeated numbers are accepted: the loops of this class skip null, and FindPart returns
// the earliest part of a number.
void CAvatarChoiceData::AddPart(const boost::shared_ptr<CAvatarItemData>& part) { m_parts.push_back(part); }

void CAvatarChoiceData::ReleaseItemResources() {
  for (const auto& part : m_parts) {
    if (part) part->ReleaseResources();
  }
}

void CAvatarChoiceData::WriteAppearanceText(CString& out) const {
  out.Empty();
  out.AppendFormat(L"%d_", kAppearanceFormat);
  out.AppendFormat(L"%d_", m_avatarId);
  for (const auto& part : m_parts) {
    if (!part) continue;
    const CString colour = part->GetColourText();
    // Avatar 2 with base mesh 1 and one part gives, for example, `100_2__3,12,0,40,FF8000FF_.1_`.
    // The doubled underscore is harmless because Tokenize skips leading delimiters.
    out.AppendFormat(L"_%d,%d,%d,%d,%s_", part->GetPartNumber(), part->GetTextureId(), part->GetColourValue(),
                     part->GetMeshId(), colour.GetString());
  }
  out.AppendFormat(L".%d_", m_baseMeshId);
}

std::int32_t CAvatarChoiceData::ReadAvatarId(const CString& text) {
  int pos = 0;
  if (text.Tokenize(L"_", pos).IsEmpty()) return 1;
  const CString id = text.Tokenize(L"_", pos);
  return id.IsEmpty() ? 1 : ReadNumber(id);
}

std::int32_t CAvatarChoiceData::ReadBaseMeshId(const CString& text) {
  int pos = 0;
  // Passes over everything before the first dot, so `100_2_.7_` gives 7; a text without a dot
  // leaves no second token and gives 1.
  if (text.Tokenize(L".", pos).IsEmpty()) return 1;
  const CString id = text.Tokenize(L"_", pos);
  return id.IsEmpty() ? 1 : ReadNumber(id);
}

void CAvatarChoiceData::ParseAppearanceText(const CString& text) {
  int pos = 0;
  (void)ReadNumber(text.Tokenize(L"_", pos));  // the format number is not checked
  CString token = text.Tokenize(L"_", pos);
  if (!token.IsEmpty()) {
    m_avatarId = ReadNumber(token);
    while (!token.IsEmpty() && pos >= 0) {
      token = text.Tokenize(L"_", pos);
      if (!token.IsEmpty() && token[0] == L'.') break;
      int field = 0;
      const CString number = token.Tokenize(L",", field);
      if (number.IsEmpty()) continue;
      const std::int32_t partNumber = ReadNumber(number);
      boost::shared_ptr<CAvatarItemData> part = FindPart(partNumber);
      if (!part) {
        part.reset(new CAvatarItemData);
        part->SetPartNumber(partNumber);
        AddPart(part);
      }
      const CString texture = token.Tokenize(L",", field);
      if (!texture.IsEmpty()) part->SetTextureId(ReadNumber(texture), false);
      const CString colourValue = token.Tokenize(L",", field);
      // Unsets the components; a colour field of eight characters sets them again below, while "0"
      // leaves them unset and keeps this value.
      if (!colourValue.IsEmpty()) part->SetColourValue(ReadNumber(colourValue), false);
      const CString mesh = token.Tokenize(L",", field);
      if (mesh.IsEmpty()) {
        // Unlike a missing texture or colour value, a missing mesh is not left as it was: `3,12`
        // sets texture 12 and mesh 0, and the colours stay untouched.
        part->SetMeshId(0);
        continue;
      }
      part->SetMeshId(ReadNumber(mesh));
      const CString colours = token.Tokenize(L",", field);
      if (!colours.IsEmpty()) part->SetColoursFromText(colours);
    }
  }
  // Read from the whole text again, whatever the loop reached. Without a base mesh this becomes 1,
  // whereas a missing avatar id keeps the old one.
  m_baseMeshId = ReadBaseMeshId(text);
}
