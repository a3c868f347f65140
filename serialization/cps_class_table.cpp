/*
 * Maps each record class's one-byte tag to its name and to functions that test, write and read
 * that class through CppSerializable pointers. The table is a compile-time constant whose size,
 * tag range and order are asserted during the build. CpsFindClass looks tags up through a 256-slot
 * index built from the table on its first call, while CpsClassTable hands out the table itself for
 * walking.
 */
#include "serialization/cps_class_table.h"

#include <array>

#include "serialization/cps_class_io.h"
#include "serialization/envelope_messages.h"
#include "serialization/resource_messages.h"
#include "serialization/stats_carriers.h"
#include "serialization/stats_events.h"

namespace {

// Derived objects match too, so several entries can accept one object: a
// RawSecurityCppSerializable also passes the test for SecurityCppSerializable.
template <typename T>
bool IsInstance(const CppSerializable* object) {
  return dynamic_cast<const T*>(object) != nullptr;
}

// The cast is unchecked, so the object must really be a T. Null is allowed and is written as a
// null object.
template <typename T>
void WriteAs(CpsWriter& writer, const CppSerializable* object) {
  writer.WriteClass(static_cast<const T*>(object));
}

// With a null target ReadClass creates the object. A given target must be a T, and ReadClass owns
// it while reading and destroys it on failure, so the caller must not use it after an exception.
template <typename T>
CppSerializable* ReadAs(CpsReader& reader, CppSerializable* target) {
  return reader.ReadClass(static_cast<T*>(target));
}

template <typename T>
constexpr CpsClassEntry Entry() {
  return {T::kTag, T::kClassName, &IsInstance<T>, &WriteAs<T>, &ReadAs<T>};
}

// Kept in ascending tag order, not by name: a new class goes where its tag belongs, and the
// asserted count below changes with it.
constexpr std::array kTable = {
    Entry<WibbleWobble>(),
    Entry<Event>(),
    Entry<Taxi>(),
    Entry<GenerateQuad>(),
    Entry<VisitStart>(),
    Entry<GrindByQuad>(),
    Entry<LoadFromCache>(),
    Entry<MapSearch>(),
    Entry<SelectQuad>(),
    Entry<VisitEnd>(),
    Entry<LeafChange>(),
    Entry<UniverseReply>(),
    Entry<StatsWrapper2>(),
    Entry<StatsWrapper3>(),
    Entry<SkinToGenerateCPS>(),
    Entry<StartStats>(),
    Entry<CityChange>(),
    Entry<ClickThrough>(),
    Entry<WallSelect>(),
    Entry<WallClickThrough>(),
    Entry<EnterCity>(),
    Entry<ExitCity>(),
    Entry<ExitVek>(),
    Entry<GenerationAttemptCPS>(),
    Entry<InitStats>(),
    Entry<CppDocument>(),
    Entry<CityReply>(),
    Entry<Search>(),
    Entry<SignedCppSerializable>(),
    Entry<EncryptedCppSerializable>(),
    Entry<SecurityCppSerializable>(),
    Entry<RequestedResourceCPS>(),
    Entry<CpsString>(),
    Entry<PVSetCPS>(),
    Entry<StatsWrapping>(),
    Entry<ThumbnailCPS>(),
    Entry<ResourceObject>(),
    Entry<RawSecurityCppSerializable>(),
    Entry<CpsByteArray>(),
    Entry<ResourceReplyCPS>(),
    Entry<CityDataChange>(),
    Entry<EnterWebview>(),
    Entry<ExitWebview>(),
    Entry<MapCategorySelect>(),
    Entry<MapChange>(),
    Entry<MapLandmarkSelect>(),
    Entry<MapQuadSelect>(),
    Entry<MenuSelect>(),
    Entry<MouseClick>(),
    Entry<StartStatsPacket>(),
    Entry<ErrorReport>(),
    Entry<SkinProblem>(),
    Entry<StartTreasureHunt>(),
    Entry<EndTreasureHunt>(),
    Entry<EndView>(),
    Entry<StartView>(),
    Entry<ByteWrapper>(),
    Entry<CpsEventArray>(),
    Entry<StatsWrapperMk2>(),
    Entry<PublicKey>(),
    Entry<ResourceRequestCPS>(),
    Entry<CompleteResourceCPS>(),
    Entry<ResourceSummaryCPS>(),
    Entry<ResourceCPS>(),
    Entry<ResourceSetHeaderCPS>(),
    Entry<IdentifiedCPS>(),
    Entry<CityReply2>(),
    Entry<StatsWrapper>(),
    Entry<StatsCarrierCPS>(),
    Entry<AllocatedSessionIdCPS>(),
    Entry<AllocatedBrowserIdCPS>(),
    Entry<ServerToFESStatsCPS>(),
};

constexpr bool InTagOrderWithinOneAndTwoBytes() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    const int tag = kTable[i].tag;
    // 'z' and '{' mark blocks and null objects; no class may use them.
    if (tag < 0 || tag > 255 || tag == 'z' || tag == '{') return false;
    // Strictly ascending also rules out duplicates, which would otherwise overwrite each other in
    // the index.
    if (i > 0 && kTable[i - 1].tag >= tag) return false;
  }
  return true;
}
static_assert(kTable.size() == 72);
static_assert(InTagOrderWithinOneAndTwoBytes());

using Index = std::array<const CpsClassEntry*, 256>;

// Slots of unused tags stay null. The pointers remain valid because kTable has static storage.
Index BuildIndex() {
  Index index{};
  for (const auto& entry : kTable) index[static_cast<std::size_t>(entry.tag)] = &entry;
  return index;
}

}  // namespace

const CpsClassEntry* CpsFindClass(int tag) {
  // Built once; the language makes this initialization safe when several threads call first.
  static const Index index = BuildIndex();
  // A negative tag would become a huge index in the cast below.
  if (tag < 0 || tag >= static_cast<int>(index.size())) return nullptr;
  return index[static_cast<std::size_t>(tag)];
}

const CpsClassEntry* CpsClassTable(int* count) {
  if (count) *count = static_cast<int>(kTable.size());
  return kTable.data();
}
