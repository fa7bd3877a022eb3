// The times `kavflash records` takes in --since and --until: each accepted form with the
// instant it names, local times in zones with and without summer time, and what is refused.

#include "services/recording/RecordTimes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/recording/UnitRecorder.h"
#include "tests/support/LocalZone.h"

namespace {

// The instant as the rows keep it, or "refused".
std::string Parsed(const std::string& text) {
  // An empty optional is the parser's refusal; it gives no reason, so the tests can check only
  // that a text is refused, not why.
  const std::optional<RecordInstant> instant = ParseRecordTime(text);
  // Comparing through UtcText checks the value to the millisecond and in UTC, whatever zone the
  // text was written in. No instant is written as "refused", so the two results cannot be
  // confused.
  return instant ? UtcText(*instant) : "refused";
}

// The offset is taken away from the written time: 17:00+09:00 is 08:00Z and 03:30-04:30 is 08:00Z
// as well. The date may move with it, as 00:30+01:00 on the 18th is 23:30Z on the 17th. Since each
// text names its zone, the machine's own does not matter and no zone is set up.
TEST(RecordTimesTest, ATimeWithZOrAnOffsetIsThatInstant) {
  struct Case {
    const char* text;
    const char* instant;
  };
  // A fraction is read by place, so .2 is 200 ms and not 2. Rounding up carries as far as it must:
  // 23:59:59.9999 on 31 December becomes midnight of the next year.
  const Case cases[] = {
      {"2026-12-17T08:00:00Z", "2026-12-17T08:00:00.000Z"},
      {"2026-12-17T08:30Z", "2026-12-17T08:30:00.000Z"},
      {"2026-12-17T08Z", "2026-12-17T08:00:00.000Z"},
      {"2026-12-17T17:00+09:00", "2026-12-17T08:00:00.000Z"},
      {"2026-12-17T17:00+0900", "2026-12-17T08:00:00.000Z"},
      {"2026-12-17T17+09", "2026-12-17T08:00:00.000Z"},
      {"2026-12-17T03:30-04:30", "2026-12-17T08:00:00.000Z"},
      {"2026-12-17T08:00-00:00", "2026-12-17T08:00:00.000Z"},
      {"2026-12-18T00:30+01:00", "2026-12-17T23:30:00.000Z"},
      // The table's form, marked as the UTC it shows.
      {"2026-12-17 08:02:11Z", "2026-12-17T08:02:11.000Z"},
      {"2026-12-17T08:00:00.250Z", "2026-12-17T08:00:00.250Z"},
      {"2026-12-17T08:00:00.2Z", "2026-12-17T08:00:00.200Z"},
      // Finer than a row's millisecond: up to the next one, so that a row of .250 is before
      // .2501 and one of .251 is not.
      {"2026-12-17T08:00:00.2501Z", "2026-12-17T08:00:00.251Z"},
      {"2026-12-17T08:00:00.000000001Z", "2026-12-17T08:00:00.001Z"},
      {"2026-12-31T23:59:59.9999Z", "2027-01-01T00:00:00.000Z"},
      {"2024-02-29T12:00Z", "2024-02-29T12:00:00.000Z"},
      {"1970-01-01T00:00Z", "1970-01-01T00:00:00.000Z"},
      {"1970-01-01T09:00+09:00", "1970-01-01T00:00:00.000Z"},
      {"2199-12-31T23:59:59.999Z", "2199-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.text), c.instant) << c.text;
}

TEST(RecordTimesTest, AnythingElseIsRefused) {
  // Days are checked against the calendar: 2025-02-29 is refused while 2024-02-29 is taken above.
  // A zone needs a time before it, and a fraction needs seconds and at most nine digits. The
  // limits on years hold for the instant after its offset: 1970-01-01T00:00+00:01 is a minute
  // before 1970, and 2199-12-31T23:00-01:00 is already 2200 in UTC.
  const char* const refused[] = {
      "",
      "yesterday",
      "now",
      "17.12.2026",
      "2026/12/17",
      "26-12-17",
      "2026-1-17",
      "2026-12-7",
      "2026-13-01",
      "2026-00-10",
      "2026-12-00",
      "2026-12-32",
      "2026-02-30",
      "2025-02-29",
      "2026-04-31",
      "2026-12-17T25:00",
      "2026-12-17T24:00",
      "2026-12-17T08:60",
      "2026-12-17T08:00:60",
      "2026-12-17T8:00",
      "2026-12-17T08:0",
      "2026-12-17T",
      "2026-12-17 ",
      " 2026-12-17",
      "2026-12-17x",
      "2026-12-17Z",
      "2026-12-17t08:00",
      "2026-12-17T08:00z",
      "2026-12-17T08:00Zjunk",
      "2026-12-17 08:02:11 UTC",
      "2026-12-17T08:00.5",
      "2026-12-17T08:00:00.",
      "2026-12-17T08:00:00,5",
      "2026-12-17T08:00:00.1234567891Z",
      "2026-12-17T08:00+9",
      "2026-12-17T08:00+09:",
      "2026-12-17T08:00+09:0",
      "2026-12-17T08:00+24:00",
      "2026-12-17T08:00+09:60",
      "2026-12-17T08:00 +09:00",
      "+2026-12-17",
      // Outside the years the system clock holds.
      "1969-12-31T23:59:59.999Z",
      "1970-01-01T00:00+00:01",
      "2199-12-31T23:00-01:00",
      "2200-01-01T00:00Z",
      "9999-12-31T23:59Z",
  };
  // The quotes make the empty text and those with a blank at either end readable in a failure.
  for (const char* text : refused) EXPECT_EQ(Parsed(text), "refused") << "'" << text << "'";
}

// The clock text drops the milliseconds without rounding: 22:16:58.999 stays :58. Offsets behind
// UTC are covered too.
TEST(RecordTimesTest, AnInstantIsShownOnAClockAheadOfUtc) {
  struct Case {
    const char* instant;
    int offsetSeconds;
    const char* clock;
    const char* offset;
  };
  // -(3 * 3600 + 1800) is -12600 s: 02:00 on 1 January becomes 22:30 on 31 December, and the
  // offset reads -03:30, the sign standing for hours and minutes together. With 5 * 3600 + 2700,
  // two instants two seconds apart fall on either side of midnight into the leap day. -2670 s is
  // no whole minute, so its offset is shown with seconds, which the others leave out.
  const Case cases[] = {
      {"2026-12-17T22:16:58.123Z", 9 * 3600, "2026-12-18 07:16:58", "+09:00"},
      {"2026-12-17T22:16:58.999Z", 0, "2026-12-17 22:16:58", "+00:00"},
      {"2027-01-01T02:00:00.000Z", -(3 * 3600 + 1800), "2026-12-31 22:30:00", "-03:30"},
      {"2024-02-28T18:14:59.000Z", 5 * 3600 + 2700, "2024-02-28 23:59:59", "+05:45"},
      {"2024-02-28T18:15:01.000Z", 5 * 3600 + 2700, "2024-02-29 00:00:01", "+05:45"},
      {"2026-12-17T10:00:00.000Z", 14 * 3600, "2026-12-18 00:00:00", "+14:00"},
      {"1972-01-06T12:00:00.000Z", -(44 * 60 + 30), "1972-01-06 11:15:30", "-00:44:30"},
  };
  for (const Case& c : cases) {
    const std::optional<RecordInstant> at = ParseRecordTime(c.instant);
    // The instant is dereferenced below, so a text that does not parse has to end the test here.
    ASSERT_TRUE(at) << c.instant;
    // The offset is passed in rather than looked up, so these results are the same in every zone
    // the test runs in.
    EXPECT_EQ(ClockText(*at, std::chrono::seconds{c.offsetSeconds}), c.clock) << c.instant;
    EXPECT_EQ(OffsetText(std::chrono::seconds{c.offsetSeconds}), c.offset) << c.offsetSeconds;
  }
}

// Adds nothing to LocalZoneTest; it gives these cases a suite name of their own.
class LocalTimeTest : public LocalZoneTest {};

// On Windows the body is empty and the test passes without checking a zone.
TEST_F(LocalTimeTest, ATimeWithoutZoneIsTheMachinesLocalTime) {
#ifndef _WIN32
  struct Case {
    const char* zone;
    const char* text;
    const char* instant;
  };
  // A local time the clock skipped is taken as the moment of the change, not moved on by an hour:
  // 02:30 on 29 March in Berlin is 01:00Z, just as 03:00 is. A time shown twice is taken as the
  // first, still in summer time: 02:30 on 25 October is 00:30Z, and 03:00 is 02:00Z, so the second
  // pass through that hour can be named only with an offset or Z.
  const Case cases[] = {
      {"UTC", "2026-12-17", "2026-12-17T00:00:00.000Z"},
      {"UTC", "2026-12-17 08:02:11", "2026-12-17T08:02:11.000Z"},
      {"UTC", "2026-12-17 08:02", "2026-12-17T08:02:00.000Z"},
      {"UTC", "2026-12-17 08", "2026-12-17T08:00:00.000Z"},
      {"UTC", "2026-12-17T08:30", "2026-12-17T08:30:00.000Z"},
      {"UTC", "2026-12-17T08", "2026-12-17T08:00:00.000Z"},
      {"UTC", "2026-12-17T08:00:00.250", "2026-12-17T08:00:00.250Z"},
      {"Asia/Tokyo", "2026-12-17", "2026-12-16T15:00:00.000Z"},
      {"Asia/Tokyo", "2026-12-17 17:00", "2026-12-17T08:00:00.000Z"},
      {"Asia/Tokyo", "2026-12-17T17:00:00.250", "2026-12-17T08:00:00.250Z"},
      {"Asia/Tokyo", "2026-12-17 08", "2026-12-16T23:00:00.000Z"},
      // A zone given is not the machine's.
      {"Asia/Tokyo", "2026-12-17T17:00Z", "2026-12-17T17:00:00.000Z"},
      {"Asia/Tokyo", "2026-12-17T17:00+01:00", "2026-12-17T16:00:00.000Z"},
      {"America/New_York", "2026-12-17 03:00", "2026-12-17T08:00:00.000Z"},
      {"Europe/Berlin", "2026-12-17 08:02:11", "2026-12-17T07:02:11.000Z"},
      {"Europe/Berlin", "2026-07-01", "2026-06-30T22:00:00.000Z"},
      // Summer time begins on 29 March 2026 at 01:00 UTC: the clock goes from 02:00 to 03:00.
      {"Europe/Berlin", "2026-03-29", "2026-03-28T23:00:00.000Z"},
      {"Europe/Berlin", "2026-03-29 01:59:59", "2026-03-29T00:59:59.000Z"},
      {"Europe/Berlin", "2026-03-29 02", "2026-03-29T01:00:00.000Z"},
      {"Europe/Berlin", "2026-03-29 02:30", "2026-03-29T01:00:00.000Z"},
      {"Europe/Berlin", "2026-03-29 02:59:59.999", "2026-03-29T01:00:00.000Z"},
      {"Europe/Berlin", "2026-03-29 03:00", "2026-03-29T01:00:00.000Z"},
      {"Europe/Berlin", "2026-03-29 03:00:01", "2026-03-29T01:00:01.000Z"},
      // It ends on 25 October 2026 at 01:00 UTC: the clock shows 02:00 to 03:00 twice.
      {"Europe/Berlin", "2026-10-25 01:59:59", "2026-10-24T23:59:59.000Z"},
      {"Europe/Berlin", "2026-10-25 02", "2026-10-25T00:00:00.000Z"},
      {"Europe/Berlin", "2026-10-25 02:30", "2026-10-25T00:30:00.000Z"},
      {"Europe/Berlin", "2026-10-25 03:00", "2026-10-25T02:00:00.000Z"},
      // A day whose midnight the clock skipped begins at the change.
      {"America/Sao_Paulo", "2018-11-04", "2018-11-04T03:00:00.000Z"},
      {"America/Sao_Paulo", "2018-11-03", "2018-11-03T03:00:00.000Z"},
  };
  for (const Case& c : cases) {
    // Has to come before the parse, which reads a text without a zone in the zone set at that
    // moment.
    UseZone(c.zone);
    EXPECT_EQ(Parsed(c.text), c.instant) << c.zone << " " << c.text;
  }
#endif
}

}  // namespace
