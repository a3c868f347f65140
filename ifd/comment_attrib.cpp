/*
 * Builds interface XML by appending pieces to a caller's string, and compares wide names
 * regardless of case. Integer writers format first and then go through WriteAttribute, which does
 * not escape, so free text has to pass EscapeXmlText beforehand.
 */
#include "ifd/comment_attrib.h"

#include <cwctype>
#include <memory>

#include "core/xml_utils.h"
#include "platform/text/format.h"

namespace IFD {

void CCommentAttrib::WriteComment(std::string& out) const {
  if (m_comment.empty()) return;
  const std::string escaped = EscapeXmlText(m_comment);
  if (!escaped.empty()) WriteAttribute(out, "Comment", escaped);
}

std::string EscapeXmlText(const std::wstring& text) {
  char* buffer = nullptr;
  // The escaper hands over an array, which owned frees even if copying it into the string throws.
  if (!CXMLUtils::GetInstance()->EscapeWide(text, &buffer) || !buffer) return std::string();
  const std::unique_ptr<char[]> owned(buffer);
  return std::string(buffer);
}

void WriteElementStart(std::string& out, int indent, const char* element) {
  if (indent > 0) out.append(static_cast<std::size_t>(indent), ' ');
  out += '<';
  out += element;
}

void WriteAttribute(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

void WriteAttributeUnsigned(std::string& out, const char* name, unsigned value) {
  WriteAttribute(out, name, plat::Format("%u", value));
}

void WriteAttributeInt(std::string& out, const char* name, int value) {
  WriteAttribute(out, name, plat::Format("%d", value));
}

bool EqualsNoCase(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  }
  // The loop stops at the shorter text's end; "Link" against "Links" compares 0 with 's' and is
  // unequal.
  return *a == *b;
}

}  // namespace IFD
