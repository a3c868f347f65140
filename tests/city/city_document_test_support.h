// Helpers of the document tests: a document read by the real parser into a city with the city's
// reader, and an outside tool's output.
#pragma once

#include <cstdio>
#include <string>

#include "city/city.h"
#include "city/city3d.h"
#include "city/city_xml_errors.h"
#include "city/reply_documents.h"
#include "city/xml_name_tables.h"
#include "core/vek_xml_parser.h"

namespace vektest {

// Parses `text` as a document of `kind` into `city`; the reader is left unset afterwards.
inline bool ParseCityDocument(int kind, const std::string& text, CCity& city, CReplyDocumentReader& replies) {
  RegisterCityXmlNameTables();
  CCityDocumentReader& reader = GetCityDocumentReader();
  reader.SetTargetObject(&city);
  reader.SetReplyTarget(&city, &replies);
  CVekXMLParser::SetDocumentReader(&reader);
  SetXmlDocumentKind(kind);
  const bool parsed = CVekXMLParser::GetInstance()->ParseBuffer(text);
  SetXmlDocumentKind(kXmlDocumentKindNone);
  CVekXMLParser::SetDocumentReader(nullptr);
  reader.SetTargetObject(nullptr);
  reader.SetReplyTarget(nullptr, nullptr);
  return parsed;
}

// What a shell command writes to its standard output.
inline std::string RunAndRead(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace vektest
