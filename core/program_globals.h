// The program's constant tables and values: angles, headings, the universe's parameter-set and
// search-parameter names, the texture budgets. All are constant-initialised, so a static
// initialiser of any module reads them right whatever the order in which modules start.
#pragma once

#include <cstdint>

inline constexpr float PI_F = 3.1415927f;
inline constexpr float TWO_PI = 6.2831855f;
inline constexpr float HALF_PI = 1.5707964f;
inline constexpr float QUARTER_PI = 0.7853982f;

// Headings of the main controller, built from the constants above; 7π/4 is π + 3π/4.
inline constexpr float EightHeadings[8] = {
    0.0f,
    QUARTER_PI,
    HALF_PI,
    QUARTER_PI + HALF_PI,
    PI_F,
    PI_F + QUARTER_PI,
    PI_F + HALF_PI,
    PI_F + (QUARTER_PI + HALF_PI),
};
inline constexpr float FourHeadings[4] = {0.0f, HALF_PI, PI_F, PI_F + HALF_PI};

// The named parameter sets of the universe document. An exact row matches its name without
// regard to case; a row that is not exact matches any name containing its own.
struct ParameterSetNameRow {
  std::int32_t index;
  const wchar_t* name;
  bool exact;
};

inline constexpr std::int32_t kParameterSetGroups = 0;
inline constexpr std::int32_t kParameterSetSearch = 1;
inline constexpr std::int32_t kParameterSetAvatarEmotes = 2;
inline constexpr std::int32_t kParameterSetImageUpload = 3;
inline constexpr std::int32_t kParameterSetGeneral = 4;
inline constexpr std::int32_t kParameterSetUrlLookup = 5;
inline constexpr std::int32_t kParameterSetUnknown = 6;

inline constexpr ParameterSetNameRow ParameterSetNames[6] = {
    {kParameterSetGroups, L"Groups", true},
    {kParameterSetSearch, L"Search", false},
    {kParameterSetAvatarEmotes, L"AvatarEmotes", true},
    {kParameterSetImageUpload, L"ImageUpload", true},
    {kParameterSetGeneral, L"General", true},
    {kParameterSetUrlLookup, L"UrlLookup", true},
};

// The index of the first row that matches; kParameterSetUnknown for a null, empty or unknown name.
std::int32_t FindParameterSetIndex(const wchar_t* name);

// The parameters of a search set, compared without regard to case.
inline constexpr std::int32_t kSearchParameterStandardMessage = 0;
inline constexpr std::int32_t kSearchParameterStandardURL = 1;
inline constexpr std::int32_t kSearchParameterSearch = 2;
inline constexpr std::int32_t kSearchParameterIgnore = 3;
inline constexpr std::int32_t kSearchParameterIsAdult = 4;
inline constexpr std::int32_t kSearchParameterUnknown = 5;

inline constexpr const wchar_t* SearchParameterNames[5] = {L"StandardMessage", L"StandardURL", L"Search", L"Ignore",
                                                            L"IsAdult"};

// kSearchParameterUnknown for a null, empty or unknown name.
std::int32_t FindSearchParameterIndex(const wchar_t* name);

// Texture memory in bytes for each of the main controller's graphics levels 0 to 15.
inline constexpr float kTextureBudgetMegabyte = 1048576.0f;
inline constexpr float TextureBudgets[16] = {
    1258291.25f,
    1258291.25f,
    1258291.25f,
    2.0f * kTextureBudgetMegabyte,
    2.25f * kTextureBudgetMegabyte,
    2.5f * kTextureBudgetMegabyte,
    2.75f * kTextureBudgetMegabyte,
    3.0f * kTextureBudgetMegabyte,
    3.25f * kTextureBudgetMegabyte,
    4.0f * kTextureBudgetMegabyte,
    4.5f * kTextureBudgetMegabyte,
    5.0f * kTextureBudgetMegabyte,
    6.0f * kTextureBudgetMegabyte,
    7.0f * kTextureBudgetMegabyte,
    8.0f * kTextureBudgetMegabyte,
    9.0f * kTextureBudgetMegabyte,
};
