// The age test the login and the preferences apply before showing adult content: whether a
// person born on the given date is at least `years` old on the given day. A month or day of 0
// is unknown; the test then passes only on the last day the birthday could fall on.
#pragma once

bool IsLeapYear(int year);
bool IsAtLeastYearsOld(int years, int birthDay, int birthMonth, int birthYear, int day, int month, int year);
