/*
 * Checks the leap year rule and the minimum age test with tables of dates, in which a birth day or
 * month of 0 means unknown and is counted as the latest day it could be.
 */
#include "net/age_check.h"

#include <gtest/gtest.h>

namespace {

// Century years are the hard cases: 1900 and 2100 divide by 100 but not by 400 and are common
// years, while 2000 and 2400 are leap years.
TEST(AgeCheck, LeapYears) {
  const struct {
    int year;
    bool leap;
  } cases[] = {{2024, true}, {2023, false}, {1900, false}, {2000, true}, {2100, false}, {2400, true}};
  for (const auto& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

// Month and day matter just when the years differ by exactly 18. An unknown day waits for the last
// day of the month, whose length comes from the year of the check, not of birth: for February
// 2002, 28 February 2020 is too early because 2020 has a 29th, while for February 2001 the 28th of
// 2019 is enough. Without a birth year the answer is false.
TEST(AgeCheck, EighteenYears) {
  const struct {
    const char* what;
    int birthDay, birthMonth, birthYear, day, month, year;
    bool result;
  } cases[] = {
      {"no birth year", 1, 1, 0, 1, 1, 2030, false},
      {"a year short", 1, 1, 2000, 31, 12, 2017, false},
      {"a year past", 31, 12, 2000, 1, 1, 2019, true},
      {"the birthday itself", 15, 6, 2000, 15, 6, 2018, true},
      {"the day before", 15, 6, 2000, 14, 6, 2018, false},
      {"a later month", 15, 6, 2000, 1, 7, 2018, true},
      {"an earlier month", 15, 6, 2000, 30, 5, 2018, false},
      {"unknown month, 30 December", 0, 0, 2000, 30, 12, 2018, false},
      {"unknown month, 31 December", 0, 0, 2000, 31, 12, 2018, true},
      {"unknown day, 30 of a 31-day month", 0, 1, 2000, 30, 1, 2018, false},
      {"unknown day, 31 of a 31-day month", 0, 1, 2000, 31, 1, 2018, true},
      {"unknown day, 30 of a 30-day month", 0, 4, 2000, 30, 4, 2018, true},
      {"unknown day, 28 February of a common year", 0, 2, 2001, 28, 2, 2019, true},
      {"unknown day, 27 February of a common year", 0, 2, 2001, 27, 2, 2019, false},
      {"unknown day, 28 February of a leap year", 0, 2, 2002, 28, 2, 2020, false},
      {"unknown day, 29 February of a leap year", 0, 2, 2002, 29, 2, 2020, true},
      {"unknown day, month out of range", 0, 13, 2000, 0, 13, 2018, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsAtLeastYearsOld(18, c.birthDay, c.birthMonth, c.birthYear, c.day, c.month, c.year), c.result)
        << c.what;
}

}  // namespace
