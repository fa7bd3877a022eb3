#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "services/dashboard/LineFigures.h"
#include "services/dashboard/Shifts.h"
#include "services/store/UnitRecord.h"

// The line's page in HTML, in Japanese: the page itself, and the parts of it that its script
// fetches again to stay current. Every outside text passes HtmlText; the page runs no script
// of its own but the file /kav.js.

// `text` safe inside HTML text and attribute values: & < > " ' written as references, bytes
// that are not UTF-8 as U+FFFD.
std::string HtmlText(std::string_view text);

// How often the page fetches its parts again.
inline constexpr int RefreshMs = 1000;

// The whole page: the choice of range (`query` as the browser gave it, the shifts), and the
// parts, which the script fills.
std::string PageHtml(const std::vector<Shift>& shifts, const std::string& title,
                     const std::string& query);
// The ports busy and those that need someone; times so far against `now`.
std::string NowHtml(const LineNow& now, RecordInstant nowAt, std::chrono::seconds offset);
// A range's figures, tables and a chart of units per hour, under `title`.
std::string RangeHtml(const RangeFigures& figures, const std::string& title);
// How many units were found, the `newest` of them (oldest first) listed newest first, and a
// link to all of them as CSV.
std::string FindHtml(const std::vector<UnitRecord>& newest, std::size_t found,
                     const std::string& query);
// The chart of units per hour, in SVG: a bar per hour, updated and failed stacked.
std::string HoursSvg(const std::vector<HourCount>& hours);
// What a refused request is told, as a page.
std::string ProblemHtml(const std::string& title, const std::string& problem);
// The page that asks for the token.
std::string LoginHtml(bool wrongToken);

// The style sheet and the script, served as files.
std::string_view PageStyle();
std::string_view PageScript();
