/*
 * Turns one parsed web request into one answer: a page, a part of it, a CSV file or JSON. Answer
 * serves the stylesheet and script to anyone, deals with the login and the token, and hands what
 * is let in to Authorized, which reads the fields into a Query before it opens any records. Each
 * answer that needs records opens the store anew, so no rows are kept between requests, and a
 * store that cannot be read becomes a 503. The members are set in the constructor and Answer is
 * const, so requests change no shared state of the site.
 */
#include "apps/kavflash/ServeSite.h"

#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "apps/kavflash/RecordsCommand.h"
#include "services/dashboard/LineFigures.h"
#include "services/dashboard/LinePage.h"
#include "services/recording/Recording.h"
#include "services/recording/RecordsReport.h"
#include "services/recording/UnitRecorder.h"
#include "services/store/UnitOutcome.h"
#include "services/text/JsonText.h"

namespace {

// The longest value a filter field takes: a file name or a version line, not a document.
constexpr std::size_t LongestField = 256;
// How many units the find part lists; the CSV holds them all.
constexpr std::size_t FoundShown = 200;

// A name outside this set is refused, so a misspelt filter gives an error and not an answer for
// too many units. A new filter needs its name here and its own line in QueryOf.
const std::set<std::string> FilterFields = {"since",   "until",  "shift", "outcome",
                                            "port",    "serial", "image", "bench",
                                            "version", "unit",   "job"};

// What a request asks for of the records.
struct Query {
  RecordFilter filter;
  std::string title;
};

WebAnswer Text(int status, std::string type, std::string body) {
  return {status, std::move(type), std::move(body), {}};
}

WebAnswer BadRequest(const std::string& problem, bool api) {
  if (api) {
    return Text(400, "application/json", "{\"problem\":\"" + HtmlText(problem) + "\"}\n");
  }
  return Text(400, "text/html; charset=utf-8", ProblemHtml("要求に誤りがあります", problem));
}

// Zero when the local offset cannot be told: days, shifts and shown times are then reckoned in
// UTC.
std::chrono::seconds OffsetAt(RecordInstant at) {
  return LocalOffset(std::chrono::floor<std::chrono::seconds>(at))
      .value_or(std::chrono::seconds(0));
}

// The query of `fields`; without a range and with `today`, the local day of `now`.
Result<Query> QueryOf(const WebRequest& request, const std::vector<Shift>& shifts,
                      RecordInstant now, bool today) {
  // The fields with a value, by name; from here on, a field left blank in a form counts as not
  // given.
  std::map<std::string, std::string> given;
  for (const auto& [name, value] : request.fields) {
    // With no token set, a link that still carries one gets this far, and must not fail as an
    // unknown filter.
    if (name == "token") continue;
    if (!FilterFields.contains(name)) return Refused("'" + name + "' is no filter");
    if (given.contains(name)) return Refused("'" + name + "' is given twice");
    if (value.size() > LongestField) {
      return Refused("'" + name + "' is longer than " + std::to_string(LongestField) + " bytes");
    }
    if (!value.empty()) given[name] = value;
  }
  RecordsOptions options;
  // Reading an absent name with [] adds it with an empty value, so since, until, outcome and shift
  // are tested with contains before they are read.
  options.filter.port = given["port"];
  options.filter.serial = given["serial"];
  options.filter.image = given["image"];
  options.filter.unit = given["unit"];
  options.filter.job = given["job"];
  if (given.contains("since")) options.since = given["since"];
  if (given.contains("until")) options.until = given["until"];
  if (given.contains("outcome")) options.outcome = given["outcome"];
  Query query;
  const std::chrono::seconds offset = OffsetAt(now);
  std::optional<InstantRange> range;
  if (given.contains("shift")) {
    if (options.since || options.until) return Refused("give a shift or since and until, not both");
    for (const Shift& shift : shifts) {
      if (shift.name == given["shift"]) range = ShiftRange(shift, now, offset);
    }
    if (!range) return Refused("'" + given["shift"] + "' is no shift of this line");
    query.title = "シフト " + given["shift"];
  } else if (today && !options.since && !options.until) {
    // Reached only when neither end of a range was given: with since alone, the range stays open
    // to its other side and today plays no part.
    range = DayRange(now, offset);
    query.title = "本日";
  }
  const Result<RecordFilter> filter = RecordFilterOf(options);
  if (!filter) return filter.WhyNot();
  query.filter = *filter;
  // A shift or today excludes since and until above, so this overwrites nothing that the request
  // gave.
  if (range) {
    query.filter.since = UtcText(range->since);
    query.filter.until = UtcText(range->until);
    query.title += " " + ClockText(range->since, offset).substr(0, 16) + " – " +
                   ClockText(range->until, offset).substr(0, 16);
  } else if (query.title.empty()) {
    // An end that was not given shows as an ellipsis: since alone reads "SINCE – …", and no range
    // at all "… – …".
    query.title = (options.since ? *options.since : std::string("…")) + " – " +
                  (options.until ? *options.until : std::string("…"));
  }
  // These two do not pass through RecordsOptions, and must be set after the filter is assigned,
  // which would otherwise clear them.
  query.filter.host = given["bench"];
  query.filter.version = given["version"];
  return query;
}

// Each row that passes the query, oldest first.
Result<> EachRow(const std::string& from, const Query& query,
                 const std::function<void(const UnitRecord&)>& each) {
  Result<std::unique_ptr<StoredRecords>> records = StoredRecords::Open(from, query.filter);
  if (!records) return records.WhyNot();
  return (*records)->Each(each);
}

Result<std::vector<UnitRecord>> Rows(const std::string& from, const Query& query) {
  std::vector<UnitRecord> rows;
  if (const Result<> read =
          EachRow(from, query, [&](const UnitRecord& row) { rows.push_back(row); });
      !read) {
    return read.WhyNot();
  }
  return rows;
}

// A range's figures as records --summary reckons them, summed by the store.
Result<RangeFigures> Figures(const std::string& from, const Query& query,
                             std::chrono::seconds offset) {
  Result<std::unique_ptr<StoredRecords>> records = StoredRecords::Open(from, query.filter);
  if (!records) return records.WhyNot();
  const Result<std::vector<RecordTally>> tallies = (*records)->Tallies();
  if (!tallies) return tallies.WhyNot();
  const Result<std::vector<QuarterTally>> quarters = (*records)->Quarters();
  if (!quarters) return quarters.WhyNot();
  const Result<std::vector<UnitYield>> yields = (*records)->Yields();
  if (!yields) return yields.WhyNot();
  return FiguresOf(*tallies, *quarters, SummarizeYields(*yields), offset);
}

// Plain text for every path, the API's too, since the problem lies with the store and not with the
// request.
WebAnswer Unavailable(const std::string& problem) {
  return Text(503, "text/plain; charset=utf-8", problem + "\n");
}

// Appends to the headers already there, so Location, Set-Cookie and the like must be set before
// this call. The policy lets a page load its styles and scripts from this site alone, which leaves
// inline ones without effect, and keeps it out of other pages' frames.
WebAnswer WithHeaders(WebAnswer answer) {
  answer.headers.emplace_back("Content-Security-Policy",
                              "default-src 'self'; frame-ancestors 'none'; form-action 'self'");
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // An address may carry a token in its query; without this header the browser could pass
  // addresses on to the pages it goes to next.
  answer.headers.emplace_back("Referrer-Policy", "no-referrer");
  answer.headers.emplace_back("Cache-Control", "no-store");
  return answer;
}

std::string Field(const WebRequest& request, const std::string& name) {
  const auto found = request.fields.find(name);
  return found == request.fields.end() ? std::string() : found->second;
}

// Scripts cannot read the cookie, and requests that start on another site do not carry it. It has
// no lifetime of its own, so the browser drops it when its session ends.
std::string Cookie(const std::string& token) {
  return std::string(TokenCookie) + "=" + token + "; HttpOnly; SameSite=Strict; Path=/";
}

// The query without its token, for the page a login goes on to.
std::string WithoutToken(const WebRequest& request) {
  // Works on the raw text, so the values keep their percent-encoding: "port=COM3&token=abc&unit=7"
  // becomes "port=COM3&unit=7".
  std::string kept;
  std::size_t at = 0;
  // At the end of the query, at equals its size once more if the text is empty or ends in "&"; the
  // pair is then empty and is skipped.
  while (at <= request.query.size()) {
    std::size_t end = request.query.find('&', at);
    if (end == std::string::npos) end = request.query.size();
    const std::string pair = request.query.substr(at, end - at);
    if (!pair.empty() && pair.rfind("token=", 0) != 0 && pair != "token") {
      kept += (kept.empty() ? "" : "&") + pair;
    }
    at = end + 1;
  }
  return kept;
}

}  // namespace

bool SameToken(const std::string& given, const std::string& secret) {
  // Without this an empty secret would match an empty token.
  if (secret.empty()) return false;
  // The length counts as a difference of its own: for "abc" against the secret "ab" the loop finds
  // both bytes equal, and only this 1 refuses it.
  unsigned char differ = given.size() == secret.size() ? 0 : 1;
  // Runs over the whole secret without stopping at the first difference; a byte that the given
  // token lacks is compared as 0.
  for (std::size_t i = 0; i < secret.size(); ++i) {
    differ |= static_cast<unsigned char>((i < given.size() ? given[i] : 0) ^ secret[i]);
  }
  return differ == 0;
}

std::string NowJson(const LineNow& now, RecordInstant nowAt) {
  // RecordsJson takes a list of rows and gives an array, so each unit goes in as a list of one and
  // comes back out as element 0.
  const auto ports = [&](const std::vector<PortNow>& list) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const PortNow& port : list) {
      // The unit as records --json has it, so that a reader of one reads the other.
      array.push_back({{"host", port.host},
                       {"port", port.port},
                       {"seconds", SecondsSoFar(port, nowAt)},
                       {"unit", nlohmann::ordered_json::parse(RecordsJson({port.last}))[0]}});
    }
    return array;
  };
  return JsonText({{"busy", ports(now.busy)}, {"needSomeone", ports(now.needSomeone)}}) + "\n";
}

ServeSite::ServeSite(std::string from, std::vector<Shift> shifts, std::string token,
                     std::function<RecordInstant()> now)
    : from_(std::move(from)),
      shifts_(std::move(shifts)),
      token_(std::move(token)),
      now_(std::move(now)) {}

// The order of the checks matters: files without data first, then the login, then the refusal of
// every other POST, then the token. HEAD is answered as GET is, with the body still in the answer.
WebAnswer ServeSite::Answer(const WebRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
    return WithHeaders(Text(405, "text/plain", "only GET and POST\n"));
  }
  // The style and the script come before the token check, so a browser that has not logged in yet
  // gets them too.
  if (request.path == "/kav.css")
    return WithHeaders(Text(200, "text/css; charset=utf-8", std::string(PageStyle())));
  if (request.path == "/kav.js") {
    return WithHeaders(Text(200, "text/javascript; charset=utf-8", std::string(PageScript())));
  }
  if (request.path == "/login" && request.method == "POST") {
    if (token_.empty() || !SameToken(Field(request, "token"), token_)) {
      return WithHeaders(Text(401, "text/html; charset=utf-8", LoginHtml(true)));
    }
    // A 303 makes the browser fetch the next page with GET, so that reloading it does not send the
    // form again.
    WebAnswer answer = Text(303, "text/plain", "");
    answer.headers = {{"Location", "/"}, {"Set-Cookie", Cookie(token_)}};
    return WithHeaders(answer);
  }
  if (request.method == "POST") return WithHeaders(Text(405, "text/plain", "only GET here\n"));
  if (!token_.empty()) {
    const bool api = request.path.rfind("/api/", 0) == 0;
    // A token in the query decides alone: a wrong one is refused even when the cookie holds the
    // right one.
    if (request.fields.contains("token")) {
      if (SameToken(Field(request, "token"), token_)) {
        // The right token moves from the address into the cookie, and the browser is sent to the
        // same path without it: "/part/find?token=abc&port=COM3" goes on to
        // "/part/find?port=COM3".
        const std::string kept = WithoutToken(request);
        WebAnswer answer = Text(303, "text/plain", "");
        answer.headers = {{"Location", request.path + (kept.empty() ? "" : "?" + kept)},
                          {"Set-Cookie", Cookie(token_)}};
        return WithHeaders(answer);
      }
    } else if (SameToken(request.cookieToken, token_) || SameToken(request.bearerToken, token_)) {
      return WithHeaders(Authorized(request));
    }
    WebAnswer refused =
        api ? Text(401, "application/json", "{\"problem\":\"a token is needed\"}\n")
            : Text(401, "text/html; charset=utf-8", LoginHtml(request.fields.contains("token")));
    // Tells an API client which scheme to use; a browser gets the login form instead.
    if (api) refused.headers.emplace_back("WWW-Authenticate", "Bearer");
    return WithHeaders(refused);
  }
  return WithHeaders(Authorized(request));
}

// Call this only once the token has been accepted or when none is set, since nothing here checks
// it. Answer adds the common headers to what this returns.
WebAnswer ServeSite::Authorized(const WebRequest& request) const {
  const bool api = request.path.rfind("/api/", 0) == 0;
  // Read once, so that the range, the offset and the seconds shown in one answer all belong to the
  // same instant.
  const RecordInstant now = now_();
  // Only these two fall back to today when the request gives no range; the find part, the CSV and
  // the API do not.
  const bool page = request.path == "/" || request.path == "/part/range";
  if (request.path != "/" && request.path.rfind("/part/", 0) != 0 &&
      request.path != "/export.csv" && request.path != "/api/units" &&
      request.path != "/api/summary" && request.path != "/api/now") {
    return Text(404, "text/html; charset=utf-8", ProblemHtml("ページがありません", request.path));
  }
  // Read before the path is looked at further, so a bad field gives a 400 even where the filter is
  // not used, as in /api/now.
  const Result<Query> query = QueryOf(request, shifts_, now, page);
  if (!query) return BadRequest(query.Reason(), api);
  const std::chrono::seconds offset = OffsetAt(now);
  // The page itself opens no store, so it comes up even while the records cannot be read; it gets
  // the query without its token.
  if (request.path == "/") {
    return Text(200, "text/html; charset=utf-8",
                PageHtml(shifts_, query->title, WithoutToken(request)));
  }
  if (request.path == "/part/now" || request.path == "/api/now") {
    // The ports' last units of the last day, the writer's lease read as the records read it.
    Query recent;
    // The request's own filter is left out on purpose of the state of the line: only the time
    // limits these rows.
    recent.filter.since = UtcText(now - std::chrono::hours(24));
    const Result<std::vector<UnitRecord>> rows = Rows(from_, recent);
    if (!rows) return Unavailable(rows.Reason());
    if (api) return Text(200, "application/json", NowJson(NowOf(*rows), now));
    return Text(200, "text/html; charset=utf-8", NowHtml(NowOf(*rows), now, offset));
  }
  if (request.path == "/part/range") {
    const Result<RangeFigures> figures = Figures(from_, *query, offset);
    if (!figures) return Unavailable(figures.Reason());
    return Text(200, "text/html; charset=utf-8", RangeHtml(*figures, query->title));
  }
  if (request.path == "/part/find") {
    // How many the store sums, and the newest of them read.
    Result<std::unique_ptr<StoredRecords>> records = StoredRecords::Open(from_, query->filter);
    if (!records) return Unavailable(records.Reason());
    const Result<std::vector<RecordTally>> tallies = (*records)->Tallies();
    if (!tallies) return Unavailable(tallies.Reason());
    std::int64_t count = 0;
    // Counts every unit the filter matches, not only those listed: with 1350 matches the part gets
    // 1350 as its count and 200 rows.
    for (const RecordTally& tally : *tallies) count += tally.units;
    Query newest = *query;
    // Set on a copy, and only for reading the rows, so that the limit does not touch the query
    // that was counted.
    newest.filter.newest = FoundShown;
    std::deque<UnitRecord> last;
    if (const Result<> read = EachRow(from_, newest,
                                      [&](const UnitRecord& row) {
                                        // Rows come oldest first, so dropping from the front
                                        // leaves the newest: of 203 rows the first three go. This
                                        // holds the list to its limit however many rows the store
                                        // hands over.
                                        last.push_back(row);
                                        if (last.size() > FoundShown) last.pop_front();
                                      });
        !read) {
      return Unavailable(read.Reason());
    }
    const std::vector<UnitRecord> found(last.begin(), last.end());
    return Text(200, "text/html; charset=utf-8",
                FindHtml(found, static_cast<std::size_t>(count), WithoutToken(request)));
  }
  if (request.path == "/api/summary") {
    // As records --summary sums them.
    Result<std::unique_ptr<StoredRecords>> records = StoredRecords::Open(from_, query->filter);
    if (!records) return Unavailable(records.Reason());
    const Result<std::vector<RecordGroup>> groups = (*records)->Groups();
    if (!groups) return Unavailable(groups.Reason());
    const Result<std::vector<UnitYield>> yields = (*records)->Yields();
    if (!yields) return Unavailable(yields.Reason());
    return Text(200, "application/json",
                SummaryJson(SummarizeGroups(*groups), SummarizeYields(*yields)));
  }
  const RecordsForm form = request.path == "/api/units" ? RecordsForm::Json : RecordsForm::Csv;
  std::string body;
  // The whole body is gathered before an answer is made, so a read that fails halfway gives a 503
  // and not a file cut short. The price is that the full export is held in memory.
  const Result<> written = WriteRecords(
      form,
      [&](const std::function<void(const UnitRecord&)>& each) {
        return EachRow(from_, *query, each);
      },
      [&](std::string_view piece) { body += piece; });
  if (!written) return Unavailable(written.Reason());
  WebAnswer answer =
      Text(200, form == RecordsForm::Json ? "application/json" : "text/csv; charset=utf-8", body);
  // Makes the browser save the rows as a file and not show them.
  if (form == RecordsForm::Csv) {
    answer.headers.emplace_back("Content-Disposition", "attachment; filename=\"units.csv\"");
  }
  return answer;
}
