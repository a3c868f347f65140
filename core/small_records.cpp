/*
 * Looks up a loading step's bar fraction in a table, interpolating only at the last step, and
 * builds option-name records that each own a separate name object.
 */
#include "core/small_records.h"

float GetStageProgress(std::int32_t step, bool haveExpectedCount, float loadedFraction, float timedFraction,
                       float cap) {
  if (step < 0 || step > kStageProgressLastStep) return 0.0f;
  const float v = StageProgressTable[step];
  if (v == 0.0f) return 0.0f;
  if (step != kStageProgressLastStep) return cap < v ? cap : v;
  // From v = 0.55, a timedFraction of 0.5 gives 0.775; a loadedFraction of 0.2 gives 0.64, and the
  // smaller one wins.
  double r = v + (1.0 - v) * timedFraction;
  if (haveExpectedCount && cap != 1.0f) {
    const float r2 = v + (1.0f - v) * loadedFraction;
    if (!(r < r2)) r = r2;
  }
  return r < cap ? static_cast<float>(r) : cap;
}

OptionNameRecord::OptionNameRecord(const CString* nameText, std::uint16_t first, std::uint16_t second,
                                   std::int32_t value, std::uint8_t flag)
    : name(std::make_unique<CString>()), first(first), second(second), value(value), flag(flag) {
  if (nameText) name->Format(L"%s", nameText->GetString());
}
