// Small records that other subsystems fill: the loading progress of the main view's steps and the
// entries of the option-name tables.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/text/cstring.h"

// The progress fraction shown at each of the main view's loading steps 0 to 25.
inline constexpr float StageProgressTable[26] = {
    0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,          // steps 0 to 8
    0.05f, 0.1f,  0.15f, 0.2f,  0.25f, 0.3f,  0.32f, 0.35f, 0.37f,         // 9 to 17
    0.39f, 0.44f, 0.49f, 0.5f,  0.51f, 0.52f, 0.55f, 0.55f,                // 18 to 25
};
inline constexpr std::int32_t kStageProgressLastStep = 25;

// The progress bar's value at `step`, never above `cap`. The last step moves on from its table
// value with the timed wait and, when a count of items is known, no further than the loaded
// fraction allows. Steps outside the table give 0.
float GetStageProgress(std::int32_t step, bool haveExpectedCount, float loadedFraction, float timedFraction,
                       float cap);

// One entry of the view and diagnostic option-name tables.
struct OptionNameRecord {
  // A null name gives an empty one.
  OptionNameRecord(const CString* nameText, std::uint16_t first, std::uint16_t second, std::int32_t value,
                   std::uint8_t flag);

  std::unique_ptr<CString> name;
  std::uint16_t first;
  std::uint16_t second;
  std::int32_t value;
  std::uint8_t flag;
};
