// Attribute writers for the small XML files the dialogs save (My Places, history).
#pragma once

#include <string>

#include "platform/text/cstring.h"

// ` Name="value"` with the text escaped; nothing when the text cannot be converted.
void AppendXmlTextAttribute(std::string& out, const char* name, const CString& value);

// ` Name="value"` for a value that needs no escaping (numbers, flags).
void AppendXmlNumberAttribute(std::string& out, const char* name, const std::string& value);
