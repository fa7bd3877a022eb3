#include "services/recording/RecordTimes.h"

#include <cstdio>
#include <ctime>

#include "platform/host/LocalTime.h"

namespace {

using namespace std::chrono;

// Reads the text from the front, each step all or nothing.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool AtEnd() const { return rest_.empty(); }

  bool Take(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // Exactly `count` digits, at most `most` in value.
  bool Number(int count, int most, int& value) {
    if (rest_.size() < static_cast<std::size_t>(count)) return false;
    int read = 0;
    for (int i = 0; i < count; ++i) {
      const char c = rest_[static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      read = read * 10 + (c - '0');
    }
    if (read > most) return false;
    rest_.remove_prefix(static_cast<std::size_t>(count));
    value = read;
    return true;
  }

  // One to nine digits after a decimal point, rounded up to the millisecond: a row's time,
  // to the millisecond, is then on the same side of the time given as of this.
  bool Fraction(milliseconds& value) {
    std::int64_t read = 0;
    int count = 0;
    while (count < 9 && !rest_.empty() && rest_.front() >= '0' && rest_.front() <= '9') {
      read = read * 10 + (rest_.front() - '0');
      rest_.remove_prefix(1);
      ++count;
    }
    if (count == 0) return false;
    for (int i = count; i < 9; ++i) read *= 10;
    value = ceil<milliseconds>(nanoseconds{read});
    return true;
  }

 private:
  std::string_view rest_;
};

// The first instant at which the local clock read `local` (given as if it were UTC) or later.
std::optional<RecordInstant> FromLocal(RecordInstant local) {
  // A zone changes its offset at most once in two days: the offsets a day either side are
  // the only ones the local time can have.
  const std::optional<seconds> before = LocalOffset(floor<seconds>(local - days{1}));
  const std::optional<seconds> after = LocalOffset(floor<seconds>(local + days{1}));
  if (!before || !after) return std::nullopt;
  std::optional<RecordInstant> first;
  for (const seconds offset : {*before, *after}) {
    const RecordInstant at = local - offset;
    const std::optional<seconds> there = LocalOffset(floor<seconds>(at));
    if (!there) return std::nullopt;
    if (*there == offset && (!first || at < *first)) first = at;
  }
  if (first || *before >= *after) return first;
  // The clock skipped it: the change lies between the two readings, and comes at a second.
  sys_seconds old = floor<seconds>(local - *after);
  sys_seconds changed = ceil<seconds>(local - *before);
  while (changed - old > seconds{1}) {
    const sys_seconds middle = old + (changed - old) / 2;
    const std::optional<seconds> offset = LocalOffset(middle);
    if (!offset) return std::nullopt;
    (*offset == *before ? old : changed) = middle;
  }
  return changed;
}

// Z or an offset when one follows the time, Z as zero; false for a broken one.
bool ReadZone(Reader& reader, std::optional<seconds>& zone) {
  if (reader.AtEnd()) return true;
  if (reader.Take('Z')) {
    zone = seconds{0};
    return true;
  }
  const bool ahead = reader.Take('+');
  if (!ahead && !reader.Take('-')) return false;
  int hour = 0;
  int minute = 0;
  if (!reader.Number(2, 23, hour)) return false;
  if (!reader.AtEnd()) {
    reader.Take(':');
    if (!reader.Number(2, 59, minute)) return false;
  }
  const seconds offset = hours{hour} + minutes{minute};
  zone = ahead ? offset : -offset;
  return true;
}

}  // namespace

std::optional<seconds> LocalOffset(sys_seconds at) {
  std::tm shown{};
  if (!host::LocalCalendar(static_cast<std::time_t>(at.time_since_epoch().count()), shown)) {
    return std::nullopt;
  }
  const sys_days date{year{shown.tm_year + 1900} / (shown.tm_mon + 1) / shown.tm_mday};
  return date + hours{shown.tm_hour} + minutes{shown.tm_min} + seconds{shown.tm_sec} - at;
}

std::string ClockText(RecordInstant at, seconds offset) {
  const sys_seconds shown = floor<seconds>(at) + offset;
  const sys_days date = floor<days>(shown);
  const year_month_day calendar{date};
  const hh_mm_ss clock{shown - date};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", int{calendar.year()},
                unsigned{calendar.month()}, unsigned{calendar.day()},
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string OffsetText(seconds offset) {
  const hh_mm_ss shown{offset};
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", shown.is_negative() ? '-' : '+',
                static_cast<int>(shown.hours().count()), static_cast<int>(shown.minutes().count()));
  std::string out = text;
  if (shown.seconds().count() != 0) {
    std::snprintf(text, sizeof text, ":%02d", static_cast<int>(shown.seconds().count()));
    out += text;
  }
  return out;
}

std::optional<RecordInstant> ParseRecordTime(std::string_view text) {
  Reader reader(text);
  int yearRead = 0;
  int monthRead = 0;
  int dayRead = 0;
  if (!reader.Number(4, 9999, yearRead) || !reader.Take('-') || !reader.Number(2, 12, monthRead) ||
      !reader.Take('-') || !reader.Number(2, 31, dayRead)) {
    return std::nullopt;
  }
  const year_month_day date{year{yearRead}, month{static_cast<unsigned>(monthRead)},
                            day{static_cast<unsigned>(dayRead)}};
  if (!date.ok()) return std::nullopt;
  RecordInstant named = sys_days{date};
  std::optional<seconds> zone;
  if (!reader.AtEnd()) {
    if (!reader.Take('T') && !reader.Take(' ')) return std::nullopt;
    int hour = 0;
    int minute = 0;
    int second = 0;
    milliseconds fraction{0};
    if (!reader.Number(2, 23, hour)) return std::nullopt;
    if (reader.Take(':')) {
      if (!reader.Number(2, 59, minute)) return std::nullopt;
      if (reader.Take(':')) {
        if (!reader.Number(2, 59, second)) return std::nullopt;
        if (reader.Take('.') && !reader.Fraction(fraction)) return std::nullopt;
      }
    }
    named += hours{hour} + minutes{minute} + seconds{second} + fraction;
    if (!ReadZone(reader, zone) || !reader.AtEnd()) return std::nullopt;
  }
  const std::optional<RecordInstant> instant =
      zone ? std::optional<RecordInstant>(named - *zone) : FromLocal(named);
  // The system clock, which writes the rows, holds no other years (to the nanosecond).
  if (!instant || *instant < sys_days{year{1970} / 1 / 1} ||
      *instant >= sys_days{year{2200} / 1 / 1}) {
    return std::nullopt;
  }
  return instant;
}
