/*
 * Tests the UTC conversions against fixed timestamps and round trips, checks DaysInMonth on the
 * leap rules and out-of-range months, and checks that local fields agree with the reported offset.
 */
#include "platform/base/civil_time.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Takes a 1-based month and a full year, and converts both to struct tm's conventions.
std::tm Fields(int year, int month, int day, int hour, int min, int sec) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  return tm;
}

TEST(CivilTimeTest, TimeFromUTC) {
  struct Case {
    std::tm fields;
    std::time_t want;
  } cases[] = {
      {Fields(1970, 1, 1, 0, 0, 0), 0},
      {Fields(2000, 2, 29, 12, 0, 0), 951825600},  // leap day
      {Fields(2026, 12, 31, 23, 59, 59), 1798761599},
      {Fields(1969, 12, 31, 23, 59, 59), -1},
      {Fields(2026, 13, 1, 0, 0, 0), 1798761600},  // month 13 carries into the next year
  };
  for (const auto& c : cases) EXPECT_EQ(TimeFromUTC(c.fields), c.want) << c.want;
}

TEST(CivilTimeTest, UTCTimeInvertsTimeFromUTC) {
  // Round trips must hold for negative times and times of large magnitude on both sides of the
  // epoch, not only near it.
  for (std::time_t t : {std::time_t{0}, std::time_t{-1}, std::time_t{951825600}, std::time_t{-2208988800},
                        std::time_t{-9'223'372'037}, std::time_t{9'223'372'036}, std::time_t{1798761599}}) {
    EXPECT_EQ(TimeFromUTC(UTCTime(t)), t) << t;
  }
  // -1 must land on 1969-12-31 at 23:59:59: tm_year 69, tm_mon 11, 86399 seconds into the day.
  std::tm fields = UTCTime(-1);
  EXPECT_EQ(fields.tm_year, 69);
  EXPECT_EQ(fields.tm_mon, 11);
  EXPECT_EQ(fields.tm_mday, 31);
  EXPECT_EQ(fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec, 86399);
}

TEST(CivilTimeTest, DaysInMonth) {
  struct Case {
    long long year;
    int month;
    int want;
  } cases[] = {{2023, 2, 28}, {2024, 2, 29},  {1900, 2, 28}, {2000, 2, 29},
               {2024, 4, 30}, {2024, 12, 31}, {2024, 0, 0},  {2024, 13, 0}};
  for (const auto& c : cases) EXPECT_EQ(DaysInMonth(c.year, c.month), c.want) << c.year << "-" << c.month;
}

TEST(CivilTimeTest, LocalFieldsMatchTheOffset) {
  for (std::time_t t : {std::time_t{0}, std::time_t{1798761599}, std::time_t{1'000'000'000}}) {
    LocalTimeParts local = LocalTime(t);
    // Holds in any host time zone, because it only requires local fields read as UTC to lie
    // utc_offset seconds ahead of t.
    EXPECT_EQ(TimeFromUTC(local.fields) - local.utc_offset, t);
  }
}

}  // namespace
}  // namespace platform
