/*
 * Gathers typed characters with their count and latest time, so that Enter can tell by pace
 * whether they are a scan.
 */
#include "services/units/ScanKeys.h"

void ScanKeys::Char(const std::string& text, Clock::time_point now) {
  if (chars_ > 0 && now - last_ > ScanKeyGap) Drop();
  typed_ += text;
  // Counts calls, not bytes: one character may be several bytes of UTF-8.
  ++chars_;
  last_ = now;
}

std::optional<std::string> ScanKeys::Enter(Clock::time_point now) {
  const bool scan = chars_ >= ScanMinChars && now - last_ <= ScanKeyGap;
  std::optional<std::string> taken;
  if (scan) taken = typed_;
  Drop();
  return taken;
}

void ScanKeys::Drop() {
  typed_.clear();
  chars_ = 0;
}
