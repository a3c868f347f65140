/*
 * Turns a list of resources plus an optional header into one run of compressed envelopes on disk,
 * and cuts such a run back into objects. The add methods and SetHeader fill the two members; Save
 * writes them out and empties both, so the instance can then build another bundle. Load leaves the
 * list alone: it passes resources straight to the caller's receiver and keeps only a header it
 * meets. Both ways of reading a file go through the same helper, which refuses empty files.
 */
#include "net/res_utils.h"

#include <cstring>
#include <new>

#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "serialization/connection_manager_wrapper.h"

namespace {

// The object's compressed raw envelope appended to `out`; false when it gives no bytes.
bool AppendEnvelope(const CppSerializable& object, std::string& out) {
  BYTE* bytes = nullptr;
  const unsigned length = CpsObjectToBytes(&object, &bytes, true);
  // Ownership is taken before the result is checked, so the array is freed on the early return
  // too.
  const std::unique_ptr<BYTE[]> owned(bytes);
  if (length == 0 || !bytes) return false;
  out.append(reinterpret_cast<const char*>(bytes), length);
  return true;
}

}  // namespace

ResUtils::~ResUtils() { Clear(); }

bool ResUtils::AddResourceCopy(const CompleteResourceCPS& resource) {
  try {
    auto copy = std::make_unique<CompleteResourceCPS>();
    copy->type = resource.type;
    copy->id = resource.id;
    copy->language = resource.language;
    copy->value5 = resource.value5;
    copy->data.Assign(resource.data.data.get(), resource.data.length);
    copy->value7 = resource.value7;
    copy->value8 = resource.value8;
    copy->name = resource.name;
    // Joining the list is the last step, so an allocation that fails on the way leaves the list as
    // it was.
    m_resources.push_back(std::move(copy));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ResUtils::AddResourceFromFile(const std::wstring& path, LONG type, LONG id, LONG language, LONG value5,
                                   LONG value7, LONG value8, const std::string& name) {
  std::unique_ptr<BYTE[]> bytes;
  ULONG length = 0;
  if (!ReadWholeFile(path, bytes, length)) return false;
  auto resource = std::make_unique<CompleteResourceCPS>();
  resource->type = type;
  resource->id = id;
  resource->language = language;
  resource->value5 = value5;
  // The buffer moves into the resource, which owns it from here; the file's bytes are not copied
  // again.
  resource->data.data = std::move(bytes);
  resource->data.length = static_cast<LONG>(length);
  resource->value7 = value7;
  resource->value8 = value8;
  resource->name = name;
  m_resources.push_back(std::move(resource));
  return true;
}

bool ResUtils::SetHeader(LONG contentId, ResourceTypeSet setId) {
  ResourceTypeSetRecord set;
  // The lookup comes first, so an id the table lacks leaves the current header in place.
  if (!GetResourceTypeSet(setId, set)) return false;
  auto header = std::make_unique<ResourceSetHeaderCPS>();
  header->contentId = contentId;
  header->typeSet = setId;
  header->description = set.description;
  std::vector<LONG> codes;
  // The first ResourceTypeNone ends the members. Set 1 has types 31 and 32, which go into the
  // header as codes 10007 and 10013.
  for (const ResourceType type : set.types) {
    if (type == ResourceTypeNone) break;
    codes.push_back(GetResourceTypeCode(type));
  }
  header->types = std::move(codes);
  m_header = std::move(header);
  return true;
}

bool ResUtils::GetHeader(LONG& contentId, ResourceTypeSet& setId) const {
  if (!m_header) return false;
  contentId = m_header->contentId;
  // A header taken from a file can carry any number here, so only the real sets pass; 0 or 20 both
  // come out as ResourceTypeSetEnd.
  setId = (m_header->typeSet >= 1 && m_header->typeSet <= 15) ? m_header->typeSet : ResourceTypeSetEnd;
  return true;
}

bool ResUtils::WriteResourceData(const std::wstring& path, const CompleteResourceCPS& resource) const {
  // Without a data pointer the length field is ignored and the view is empty.
  const std::string_view bytes(reinterpret_cast<const char*>(resource.data.data.get()),
                               resource.data.data ? static_cast<std::size_t>(resource.data.length) : 0);
  return plat::WriteWholeFile(path, bytes);
}

bool ResUtils::Save(const std::wstring& path, LONG contentId, bool withoutHeader, LONG preferredType) {
  if (path.empty() || m_resources.empty()) return false;
  // The whole bundle is built in memory first, so a header that gives no bytes ends the call
  // before the file is touched.
  std::string file;
  if (!withoutHeader) {
    IdentifiedCPS identified;
    identified.contentId = contentId;
    // A header that was set wins and brings its own content id; the `contentId` argument then has
    // no effect.
    const CppSerializable& first = m_header ? static_cast<const CppSerializable&>(*m_header) : identified;
    if (!AppendEnvelope(first, file)) return false;
  }
  // The preferred type's resources first; a resource that gives no bytes is left out.
  if (preferredType != 0) {
    for (const auto& resource : m_resources) {
      if (resource->type == preferredType) AppendEnvelope(*resource, file);
    }
  }
  // This pass skips what the first one wrote, so no resource is stored twice. List types 5, 7, 5
  // with 7 preferred are written as 7, 5, 5.
  for (const auto& resource : m_resources) {
    if (preferredType == 0 || resource->type != preferredType) AppendEnvelope(*resource, file);
  }
  if (!plat::WriteWholeFile(path, file)) return false;
  // Reached only after a successful write; a failed one keeps the list and header for another try.
  Clear();
  return true;
}

bool ResUtils::Load(const std::wstring& path, const ResourceReceiver& onResource, LONG& contentId, bool resourcesOnly) {
  std::unique_ptr<BYTE[]> bytes;
  ULONG length = 0;
  if (!ReadWholeFile(path, bytes, length)) return false;
  ULONG position = 0;
  bool first = true;
  while (position < length) {
    unsigned consumed = 0;
    std::unique_ptr<CppSerializable> object = CpsBytesToObject(bytes.get() + position, length - position, &consumed, 0);
    // A record that took no bytes would leave the position unchanged and the loop would never end.
    if (!object || consumed == 0) break;
    // This is the one place that sets `contentId`; with `resourcesOnly` the caller's value stays
    // untouched and the first record is treated as a resource.
    if (first && !resourcesOnly) {
      if (const auto* identified = dynamic_cast<IdentifiedCPS*>(object.get())) {
        contentId = identified->contentId;
      } else if (auto* header = dynamic_cast<ResourceSetHeaderCPS*>(object.get())) {
        contentId = header->contentId;
        // The object must let go before m_header takes the pointer, or it would be deleted twice.
        // A header held earlier is deleted by the reset.
        object.release();
        m_header.reset(header);
      } else {
        break;
      }
    } else {
      auto* resource = dynamic_cast<CompleteResourceCPS*>(object.get());
      // Stopping before the release leaves the record with `object`, which frees it.
      if (!resource || !onResource) break;
      object.release();
      onResource(std::unique_ptr<CompleteResourceCPS>(resource));
    }
    first = false;
    // Only accepted records move the position, so any break leaves it short of the length and the
    // result is false. After a first record of 40 bytes in a file of 100, the next parse starts at
    // 40 with 60 left.
    position += consumed;
  }
  return position == length;
}

void ResUtils::Clear() {
  m_resources.clear();
  m_header.reset();
}

bool ResUtils::ReadWholeFile(const std::wstring& path, std::unique_ptr<BYTE[]>& bytes, ULONG& length) {
  std::string content;
  // A size beyond 32 bits would be cut short in the ULONG length, so it counts as a failure. The
  // outputs are set only on success.
  if (!plat::ReadWholeFile(path, content) || content.empty() || content.size() > 0xFFFFFFFFu) return false;
  bytes = std::make_unique<BYTE[]>(content.size());
  std::memcpy(bytes.get(), content.data(), content.size());
  length = static_cast<ULONG>(content.size());
  return true;
}

bool ResUtils::WriteWholeFile(const std::wstring& path, const BYTE* bytes, ULONG length) {
  if (path.empty() || !bytes) return false;
  return plat::WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes), length));
}
