// The parsed content of .x files: templates, and data objects with their laid-out data,
// children and references. One Document per opened file; every object handed out keeps it alive.
#pragma once

#include <cstdint>
#include <forward_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/base.h"

namespace plat::xfile {

enum class Prim : std::uint8_t { Word, Dword, Float, Double, Char, UChar, SWord, SDword, ULongLong, String, Template };

struct Dimension {
  std::uint32_t constant = 0;
  std::string member;  // when set, the size is that earlier member's value
};

struct Member {
  std::string name;  // may be empty
  Prim type = Prim::Dword;
  std::string typeName;  // Prim::Template
  bool array = false;
  std::vector<Dimension> dimensions;
};

enum class Restriction { Closed, Open, Listed };

struct AllowedType {
  std::string name;
  GUID id{};
  bool hasId = false;
};

struct Template {
  std::string name;
  GUID id{};
  std::vector<Member> members;
  Restriction restriction = Restriction::Closed;
  std::vector<AllowedType> allowed;
};
using TemplatePtr = std::shared_ptr<const Template>;

// Templates by name, without regard to case; a later declaration of a name replaces the earlier.
class TemplateSet {
public:
  const Template* Find(std::string_view name) const;
  TemplatePtr FindShared(std::string_view name) const;
  void Add(TemplatePtr declared);
  std::size_t Size() const { return m_byName.size(); }

private:
  std::map<std::string, TemplatePtr> m_byName;
};

struct Node {
  enum class Kind { Data, Reference };
  Kind kind = Kind::Data;
  std::string name;  // data: its own name; reference: the name it refers to
  GUID id{};         // data: its optional GUID; reference: the GUID it refers to
  bool hasId = false;
  TemplatePtr type;  // data only
  std::vector<std::uint8_t> data;
  std::forward_list<std::string> strings;  // what the STRING pointers in `data` point at
  struct Span {
    std::string_view name;  // into `type`
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  std::vector<Span> members;
  std::vector<std::unique_ptr<Node>> children;
};

struct Document {
  TemplateSet templates;
  std::vector<std::unique_ptr<Node>> top;
  // The failure met after the objects of `top`, reported once they are all handed out.
  HRESULT error = S_OK;
  std::map<std::string, const Node*> byName;  // first data object of each name
  std::map<GUID, const Node*> byId;

  const Node* Resolve(const Node& reference) const;
};

// Opens a whole .x file (header included) with a copy of `templates`; fails only when the header,
// the compression or everything before the first data object is broken.
[[nodiscard]] HRESULT LoadDocument(std::span<const std::uint8_t> file, const TemplateSet& templates,
                                   std::shared_ptr<Document>& document);

// Adds the templates declared in a whole .x file to `templates`; on any failure nothing is added.
[[nodiscard]] HRESULT LoadTemplates(std::span<const std::uint8_t> file, TemplateSet& templates);

}  // namespace plat::xfile
