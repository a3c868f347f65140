/*
 * Lets the city resource loader poll a request record, and maps a request's kind to the mode the
 * loader starts in. Replies are read inside WithReply callbacks that copy results into locals or
 * the caller's vectors, so no pointer into a reply is kept after its callback.
 */
#include "city/city_resource_loader_request.h"

#include <algorithm>

int LoaderModeOfRequestKind(RequestKind kind) {
  switch (kind) {
    case RK_Universe: return CCityResourceLoader::kPhaseUniverse;
    case RK_City: return CCityResourceLoader::kPhaseCity;
    case RK_Village: return CCityResourceLoader::kPhaseVillageFile;
    case RK_TemplateCity: return CCityResourceLoader::kPhaseTemplateCity;
    case RK_TestPage: return CCityResourceLoader::kPhaseStartupTest;
    case RK_ScreenshotUpload: return CCityResourceLoader::kPhaseUpload;
    default: return -1;
  }
}

bool CRecordLoadRequest::FailedFlag() {
  // The record's own status decides first; the reply is read only when that status is 0, and
  // having no reply counts as not failed.
  if (m_record->GetStatus() != 0) return true;
  bool failed = false;
  m_record->WithReply([&failed](const ResourceReplyCPS* reply) {
    failed = reply && (reply->status != ResourceReplyCPS::kStatusSuccess ||
                       (reply->replyFlags & ResourceReplyCPS::kReplyValid) == 0);
  });
  return failed;
}

bool CRecordLoadRequest::ResourceSummary(std::vector<LONG>& codes, std::vector<LONG>& counts) {
  codes.clear();
  counts.clear();
  bool listed = false;
  m_record->WithReply([&](const ResourceReplyCPS* reply) {
    if (!reply || !reply->entryTypes) return;
    listed = true;
    for (LONG code : *reply->entryTypes) {
      // The two vectors stay parallel: entry types 1, 3 with announced types 1, 1, 4 give codes 1,
      // 3 and counts 2, 0.
      LONG count = 0;
      if (reply->announcedTypes)
        count = static_cast<LONG>(std::count(reply->announcedTypes->begin(), reply->announcedTypes->end(), code));
      codes.push_back(code);
      counts.push_back(count);
    }
  });
  return listed;
}

bool CRecordLoadRequest::HasData() {
  if (m_record->HasReply()) return true;
  for (ResourceType type = 0; type < ResourceTypeCount; ++type)
    if (m_record->ArrivedObjectCount(type) != 0) return true;
  return false;
}

bool CRecordLoadRequest::TakePendingReply(std::string& data) {
  std::unique_ptr<BYTE[]> block;
  ULONG length = 0;
  // False leaves data untouched; a held but empty result clears it and returns true.
  if (!m_record->TakeResult(block, length)) return false;
  if (block && length) data.assign(reinterpret_cast<const char*>(block.get()), length);
  else data.clear();
  return true;
}
