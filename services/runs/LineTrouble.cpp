/*
 * Turns missed acknowledgements into a rate, 3 in 200 blocks giving 15, and tests it against a
 * fixed floor, then against the other ports' median.
 */
#include "services/runs/LineTrouble.h"

#include <algorithm>

namespace {

constexpr double TroubleRate = 10;
constexpr double TroubleFactor = 3;

}  // namespace

double MissedAcksPer1000Blocks(std::uint64_t missedAcks, std::uint64_t blocks) {
  return 1000.0 * static_cast<double>(missedAcks) /
         static_cast<double>(std::max<std::uint64_t>(blocks, 1));
}

bool IsLineTrouble(double rate, std::vector<double> others) {
  if (rate < TroubleRate) return false;
  if (others.empty()) return true;
  // Of an even count this takes the upper middle: {2, 8} gives 8, so the rate must reach 24.
  std::nth_element(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(others.size() / 2),
                   others.end());
  return rate >= TroubleFactor * others[others.size() / 2];
}
