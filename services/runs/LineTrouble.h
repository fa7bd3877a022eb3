#pragma once

#include <cstdint>
#include <vector>

// Whether a port's cable or adapter is failing, from the acknowledgements its units missed:
// one rule for a station's summary and for the summary of the records kept across days.

// Acknowledgements missed per 1000 blocks. A port whose acknowledgements never let a block
// through has the most trouble of all, not none: it counts against at least one block.
double MissedAcksPer1000Blocks(std::uint64_t missedAcks, std::uint64_t blocks);

// Whether `rate` stands out as a failing cable or adapter: at least 10 per 1000 blocks,
// and, with the rates of other ports to compare, three times their median.
bool IsLineTrouble(double rate, std::vector<double> others);
