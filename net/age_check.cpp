/*
 * Compares calendar years first and looks at month and day only when the year difference equals
 * `years`.
 */
#include "net/age_check.h"

// 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

namespace {

// 0 for a month outside 1 to 12, so that any day passes.
int LastDayOfMonth(int month, int year) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    case 4: case 6: case 9: case 11:
      return 30;
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 0;
  }
}

}  // namespace

bool IsAtLeastYearsOld(int years, int birthDay, int birthMonth, int birthYear, int day, int month, int year) {
  if (birthYear < 1) return false;
  const int age = year - birthYear;
  if (age < years) return false;
  if (age > years) return true;
  if (birthMonth == 0) return month == 12 && day == 31;
  if (month > birthMonth) return true;
  if (month < birthMonth) return false;
  if (birthDay != 0) return day >= birthDay;
  // The month's length comes from the test year: birth month 2 with an unknown day passes from 28
  // February 2023 or 29 February 2024.
  return day >= LastDayOfMonth(month, year);
}
