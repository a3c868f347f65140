// Resource-set files: the resources of one resource type set bundled in one file, each record
// in a compressed raw envelope, back to back: first a ResourceSetHeaderCPS (or, without a
// header, an IdentifiedCPS carrying only the content id), then one CompleteResourceCPS per
// resource. ResUtils builds such a file from its list of resources and reads one back, handing
// each resource to the caller. It also gives the whole-file helpers of the resource cache.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/resource_types.h"
#include "platform/base/base.h"
#include "serialization/resource_messages.h"

class ResUtils {
public:
  // Receives each resource read, and owns it from then on.
  using ResourceReceiver = std::function<void(std::unique_ptr<CompleteResourceCPS>)>;

  ResUtils() = default;
  virtual ~ResUtils();
  ResUtils(const ResUtils&) = delete;
  ResUtils& operator=(const ResUtils&) = delete;

  // Appends a copy with every field but the timestamp (left 0), data included.
  virtual bool AddResourceCopy(const CompleteResourceCPS& resource);
  // Appends a resource whose data are the file's bytes and whose timestamp is 0; false when the
  // file cannot be read or is empty.
  virtual bool AddResourceFromFile(const std::wstring& path, LONG type, LONG id, LONG language, LONG value5,
                                   LONG value7, LONG value8, const std::string& name);
  // A header naming the set, its description and the codes of its member types; false for a set
  // the table does not hold.
  virtual bool SetHeader(LONG contentId, ResourceTypeSet setId);
  // False without a header. A set id outside 1 to 15 reads as 16.
  virtual bool GetHeader(LONG& contentId, ResourceTypeSet& setId) const;
  // Writes only the resource's data bytes, replacing the file.
  virtual bool WriteResourceData(const std::wstring& path, const CompleteResourceCPS& resource) const;
  // Writes the header (or an IdentifiedCPS with `contentId` when there is none) unless
  // `withoutHeader`, then the resources of type code `preferredType` (when not 0), then the
  // others, each group in list order. On success the list and the header are cleared. False,
  // creating nothing, for an empty path or list; false when the file cannot be written.
  virtual bool Save(const std::wstring& path, LONG contentId, bool withoutHeader, LONG preferredType);
  // Reads the file: unless `resourcesOnly`, its first record must be an IdentifiedCPS or a
  // header, which gives `contentId` (a header also becomes the current one); every record after
  // it must be a resource, handed to `onResource`. Stops at the first record that does not fit
  // or does not parse; the resources before it have been handed on. True exactly when every byte
  // of the file was read.
  virtual bool Load(const std::wstring& path, const ResourceReceiver& onResource, LONG& contentId, bool resourcesOnly);

  // Deletes every listed resource and the header.
  void Clear();

  // The whole file; false when it cannot be read or is empty.
  static bool ReadWholeFile(const std::wstring& path, std::unique_ptr<BYTE[]>& bytes, ULONG& length);
  // Replaces the file's content; false for no bytes or when the file cannot be written.
  static bool WriteWholeFile(const std::wstring& path, const BYTE* bytes, ULONG length);

private:
  std::vector<std::unique_ptr<CompleteResourceCPS>> m_resources;
  std::unique_ptr<ResourceSetHeaderCPS> m_header;
};
