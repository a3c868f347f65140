// The base of every interface-definition object: the free "Comment" text, and the small helpers
// with which definition objects write themselves back as interface XML (UTF-8, one element per
// line, attributes as  name="value").
#pragma once

#include <string>

namespace IFD {

class CCommentAttrib {
public:
  CCommentAttrib() = default;
  virtual ~CCommentAttrib() = default;
  CCommentAttrib(const CCommentAttrib&) = default;
  CCommentAttrib& operator=(const CCommentAttrib&) = default;

  void Assign(const CCommentAttrib& other) { m_comment = other.m_comment; }
  std::wstring GetComment() const { return m_comment; }
  void SetComment(const std::wstring& comment) { m_comment = comment; }
  // Appends the attribute Comment when the comment is not empty. The value is escaped: an
  // unescaped quote would end the attribute and break the document.
  void WriteComment(std::string& out) const;

protected:
  std::wstring m_comment;
};

// The text in UTF-8 with " ' & < > written as entities; empty for an empty text.
std::string EscapeXmlText(const std::wstring& text);
// `indent` blanks, "<" and the element name.
void WriteElementStart(std::string& out, int indent, const char* element);
// One blank, the name, an equals sign and the value between double quotes; the value as given.
void WriteAttribute(std::string& out, const char* name, const std::string& value);
void WriteAttributeUnsigned(std::string& out, const char* name, unsigned value);
void WriteAttributeInt(std::string& out, const char* name, int value);

// Case-insensitive equality of two wide texts; a null text equals nothing.
bool EqualsNoCase(const wchar_t* a, const wchar_t* b);

}  // namespace IFD
