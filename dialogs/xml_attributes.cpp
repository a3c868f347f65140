/*
 * Appends quoted name and value pairs to a growing XML string.
 */
#include "dialogs/xml_attributes.h"

#include "core/xml_utils.h"

void AppendXmlTextAttribute(std::string& out, const char* name, const CString& value) {
  char* escaped = nullptr;
  if (!CXMLUtils::GetInstance()->Escape(value, &escaped) || !escaped) return;
  // The text is copied into a string here, so the buffer can be freed afterwards.
  AppendXmlNumberAttribute(out, name, escaped);
  delete[] escaped;
}

void AppendXmlNumberAttribute(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}
