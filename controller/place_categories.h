// The place's content categories and its tour: after a city or village has been loaded, the
// content-change records of the place description become numbered categories of the city, each
// marking its quads, and a tour named by the place is prepared and started.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/base/base.h"
#include "platform/text/cstring.h"

// One quad of a content-change record: the key of the quad in the city's quad table, its tour
// step and its text.
struct CPlaceQuadEntry {
  std::int32_t quadKey = 0;
  std::int32_t step = 0;
  CString text;
};

struct CPlaceContentChange {
  CString name;
  std::int32_t localId = 0;
  std::int32_t tourId = 0;
  BYTE categoryNumber = 0;  // written when registered; 0 when it was not
  std::vector<CPlaceQuadEntry> quads;
};

// What the place description leaves for the controller.
struct CPlaceDescription {
  std::vector<CPlaceContentChange> contentChanges;
  std::int32_t pendingTourId = 0;  // 0: the place names no tour
};
extern CPlaceDescription PendingPlace;

// The highest category number the city had before the place's were added.
extern BYTE CategoryBase;
// The tour's quads by step number, run by the per-frame tour step.
extern std::map<std::int32_t, std::int32_t> TourMap;
// The toolbar's last action (1: the tour).
extern std::int32_t LastToolbarAction;

inline constexpr int kQuadCategorySlots = 4;

// The city's category table and the quads' category slots as the registration uses them; the
// program hands the loaded city's.
class IPlaceCategoryCity {
public:
  virtual ~IPlaceCategoryCity() = default;
  // Every quad gets no categories.
  virtual void ClearQuadCategories() = 0;
  // Category numbers, ascending.
  virtual std::vector<BYTE> CategoryNumbers() const = 0;
  virtual void RemoveCategory(BYTE number) = 0;
  virtual bool HasCategory(BYTE number) const = 0;
  // A new record with the name in both texts and zero values.
  virtual void AddCategory(BYTE number, const CString& name) = 0;
  // The first text of an existing record.
  virtual void RenameCategory(BYTE number, const CString& name) = 0;
  virtual void SetCategoryValue(BYTE number, std::int32_t value) = 0;
  // The quad of the key in the quad table: false when there is none.
  virtual bool FindQuad(std::int32_t key, std::int32_t* quadId) = 0;
  virtual int QuadCategoryCount(std::int32_t key) = 0;
  virtual void AddQuadCategory(std::int32_t key, BYTE number) = 0;
};
// Not owned; null while no city is loaded.
void SetPlaceCategoryCity(IPlaceCategoryCity* city);
IPlaceCategoryCity* GetPlaceCategoryCity();

// Back to the start (tests).
void ResetPlaceCategoryState();
// A tour can be taken: the place gave one or the city's description has one.
bool TourAvailable();

// The place's groups of quads as the URL-command reader left them become its content-change
// records: a group's sort order is the local id, its group id the tour id, each quad's sort order
// its step and its name its text; the command's tour group is the pending tour.
struct CUrlCommandRecord;
void FillPendingPlace(const CUrlCommandRecord& command);
// The category table and quads of the scene's current city (none while there is no city).
IPlaceCategoryCity& ScenePlaceCategoryCity();
