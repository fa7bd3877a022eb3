#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The times that `kavflash records` takes to pick units by their start (--since, --until),
// and the machine's local clock that it shows them on.
// Forms, and only these:
//   2026-12-17                  a date: its first instant
//   2026-12-17 08:02:11         a time, also 2026-12-17 08:02 and 2026-12-17 08 (their first
//                               instant), with T in place of the space, and with a fraction of
//                               a second after the seconds (.250)
//   ...Z, ...+09:00, ...-0500, ...+09   a time with Z or an offset: exactly that instant
// A date or time without Z or offset is the machine's local time (TZ honoured). Where the
// local clock skipped a time (the change to summer time) it is the instant of the change;
// where it showed one twice, the first. Either way, the first instant at which the local
// clock read that time or later.

using RecordInstant = std::chrono::sys_time<std::chrono::milliseconds>;

// The instant `text` names, to the millisecond (a finer fraction rounded up, so that a row's
// time is on the same side of it); nothing when `text` is none of the forms, names no such
// day or time, or an instant outside the years 1970 to 2199.
std::optional<RecordInstant> ParseRecordTime(std::string_view text);

// The forms, for a person who gave another.
inline constexpr std::string_view RecordTimeForms =
    "a local date or time (2026-12-17, 2026-12-17 08:02:11, 2026-12-17 08:02, 2026-12-17T08), "
    "or a time with Z or an offset (2026-12-17T08:02:11Z, 2026-12-17T17:02+09:00), "
    "in the years 1970 to 2199";

// How far the machine's local clock (TZ honoured) is ahead of UTC at `at`; nothing when the
// C library cannot tell.
std::optional<std::chrono::seconds> LocalOffset(std::chrono::sys_seconds at);

// "2026-12-18 07:16:58": `at`, to the second, on a clock `offset` ahead of UTC.
std::string ClockText(RecordInstant at, std::chrono::seconds offset);

// "+09:00", "-03:30", "+00:00"; with its seconds when it has any ("-00:44:30").
std::string OffsetText(std::chrono::seconds offset);
