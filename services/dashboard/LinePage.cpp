/*
 * Builds the dashboard's HTML as plain strings. PageHtml gives a frame with empty parts; the
 * script from PageScript then fetches each part's address and puts the answer in place, again and
 * again. NowHtml, RangeHtml and FindHtml give fragments for such parts, not whole pages, and share
 * the small cell and table helpers. Text from rows and requests passes HtmlText, mostly by way of
 * Cell, before it joins the markup. No state is kept, so each result depends on the arguments
 * alone.
 */
#include "services/dashboard/LinePage.h"

#include <algorithm>
#include <cstdio>

#include "services/recording/RecordTimes.h"
#include "services/store/UnitOutcome.h"
#include "services/text/ShownText.h"

namespace {

// Takes a share from 0 to 1 and shows one decimal: 0.956 becomes 95.6%.
std::string Percent(double rate) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", rate * 100);
  return text;
}

// Escapes the text itself, so callers hand over raw text; text already escaped would show its
// references literally.
std::string Cell(std::string_view text) { return "<td>" + HtmlText(text) + "</td>"; }
std::string Number(long long n) { return "<td class=\"n\">" + std::to_string(n) + "</td>"; }

// The seven headings after the first stand in the order in which TallyCells writes its cells;
// change both together. The first heading goes in unescaped, so it has to be a fixed label.
std::string TallyHead(const std::string& first) {
  return "<tr><th>" + first +
         "</th><th>台数</th><th>成功</th><th>失敗</th><th>中止</th><th>中断</th><th>作業中</th>"
         "<th>成功率</th></tr>";
}

// Writes no row tags and no leading cell, so a caller can put its own name cell in front and
// further cells behind, as the adapter table does.
std::string TallyCells(const UnitTally& units) {
  return Number(units.Units()) + Number(units.succeeded) + Number(units.failed) +
         Number(units.cancelled) + Number(units.interrupted) + Number(units.inProgress) +
         "<td class=\"n\">" + Percent(UpdatedRate(units)) + "</td>";
}

// The id, caption and heading go in as they are and come from fixed texts in RangeHtml; the names
// of the tallies are row data and pass Cell.
std::string TallyTable(const std::string& id, const std::string& caption, const std::string& first,
                       const std::vector<TallyOf>& tallies) {
  std::string html =
      "<table id=\"" + id + "\"><caption>" + caption + "</caption>" + TallyHead(first);
  for (const TallyOf& tally : tallies)
    html += "<tr>" + Cell(tally.name) + TallyCells(tally.units) + "</tr>";
  return html + "</table>";
}

// Compares with the store's own outcome names, so the spelling is kept in one place. Whatever
// matches none of the four, an outcome in progress included, gets the last label.
const char* OutcomeShown(const std::string& outcome) {
  if (outcome == UnitOutcomeName(UnitOutcome::Success)) return "成功";
  if (outcome == UnitOutcomeName(UnitOutcome::Failed)) return "失敗";
  if (outcome == UnitOutcomeName(UnitOutcome::Cancelled)) return "中止";
  if (outcome == UnitOutcomeName(UnitOutcome::Interrupted)) return "中断";
  return "作業中";
}

std::string LocalTime(const std::string& stored, std::chrono::seconds offset) {
  const std::optional<RecordInstant> at = ParseRecordTime(stored);
  // A time that does not parse is shown as stored, so the row still appears with its text.
  return at ? ClockText(*at, offset) : stored;
}

// Serves both port tables. The nine cells follow the order of the headings in PortHead, so a new
// column needs a change in both.
std::string PortRows(const std::vector<PortNow>& ports, RecordInstant nowAt,
                     std::chrono::seconds offset) {
  std::string html;
  for (const PortNow& port : ports) {
    html += "<tr>" + Cell(port.host) + Cell(port.port) + Cell(port.last.unitSerial) +
            Cell(port.last.jobName) + Cell(port.last.imageFile) +
            Cell(LocalTime(port.last.startedAt, offset)) + Number(SecondsSoFar(port, nowAt)) +
            Cell(OutcomeShown(port.last.outcome)) + Cell(port.last.error) + "</tr>";
  }
  return html;
}

constexpr std::string_view PortHead =
    "<tr><th>ベンチ</th><th>ポート</th><th>製品シリアル</th><th>ジョブ</th><th>イメージ</th>"
    "<th>開始</th><th>経過 (秒)</th>"
    "<th>状態</th><th>エラー</th></tr>";

}  // namespace

std::string HtmlText(std::string_view text) {
  std::string html;
  // Each character is looked at once, so the ampersand of a reference just written is not escaped
  // again. The bytes of multibyte UTF-8 characters match no case and pass unchanged.
  for (const char c : ShownText(text)) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

// The search and range forms lie outside the elements marked data-part, so a refresh does not wipe
// what the operator is typing. Both forms use GET, which puts the choice into the page's address,
// where a reload keeps it.
std::string PageHtml(const std::vector<Shift>& shifts, const std::string& title,
                     const std::string& query) {
  std::string choices = "<a href=\"/\">本日</a>";
  for (const Shift& shift : shifts) {
    choices +=
        " <a href=\"/?shift=" + HtmlText(shift.name) + "\">シフト " + HtmlText(shift.name) + "</a>";
  }
  // The refresh interval and the query reach the script as data attributes, so the script itself
  // can stay a constant file. The browser undoes the escaping when it reads the attribute, and the
  // script gets the query as it was given.
  return std::string(
             "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>KAV "
             "ライン</title>"
             "<link rel=\"stylesheet\" href=\"/kav.css\"><script src=\"/kav.js\" "
             "defer></script></head>") +
         "<body data-refresh-ms=\"" + std::to_string(RefreshMs) + "\" data-query=\"" +
         HtmlText(query) + "\"><h1>KAV ライン — " + HtmlText(title) + "</h1><nav>" + choices +
         "<form method=\"get\" action=\"/\">開始 <input name=\"since\" placeholder=\"2026-12-17 "
         "08:00\">"
         " 終了 <input name=\"until\"> <button>期間を表示</button></form></nav>"
         "<section><h2>現在</h2><div id=\"now\" data-part=\"/part/now\"></div></section>"
         "<section><h2>期間</h2><div id=\"range\" data-part=\"/part/range\"></div></section>"
         "<section><h2>検索</h2><form method=\"get\" action=\"/\">"
         "製品シリアル <input name=\"unit\"> ジョブ <input name=\"job\"> "
         "イメージ <input name=\"image\"> バージョン <input name=\"version\"> ベンチ <input "
         "name=\"bench\">"
         " ポート <input name=\"port\"> アダプタ <input name=\"serial\"> 結果 <select "
         "name=\"outcome\">"
         "<option value=\"\">すべて</option><option value=\"success\">成功</option>"
         "<option value=\"failed\">失敗</option><option value=\"cancelled\">中止</option>"
         "<option value=\"interrupted\">中断</option><option value=\"in progress\">作業中</option>"
         "</select> 開始 <input name=\"since\"> 終了 <input name=\"until\"> "
         "<button>検索</button></form>"
         "<div id=\"find\" data-part=\"/part/find\"></div></section></body></html>";
}

// Both tables are written even when their lists are empty; the caption then shows 0 above a bare
// heading row.
std::string NowHtml(const LineNow& now, RecordInstant nowAt, std::chrono::seconds offset) {
  return "<table id=\"busy\"><caption>作業中のポート (" + std::to_string(now.busy.size()) +
         ")</caption>" + std::string(PortHead) + PortRows(now.busy, nowAt, offset) +
         "</table><table id=\"attention\"><caption>対応が必要なポート (" +
         std::to_string(now.needSomeone.size()) + ")</caption>" + std::string(PortHead) +
         PortRows(now.needSomeone, nowAt, offset) + "</table>";
}

// The total row starts with an empty cell under an empty heading, so its numbers line up with the
// headings from TallyHead.
std::string RangeHtml(const RangeFigures& figures, const std::string& title) {
  std::string html = "<h3>" + HtmlText(title) + "</h3><table id=\"total\"><caption>合計</caption>" +
                     TallyHead("") + "<tr><td></td>" + TallyCells(figures.all) + "</tr></table>";
  html += TallyTable("benches", "ベンチ別", "ベンチ", figures.benches);
  html +=
      "<table id=\"yields\"><caption>製品 <span id=\"serials\">" + std::to_string(figures.serials) +
      "</span> 台の歩留まり (初回の更新の場所とジョブ別)</caption><tr><th>種類</th><th>名前</th>"
      "<th>台数</th><th>初回合格率</th><th>最終合格率</th><th>ジョブの SHA-256</th></tr>";
  for (const YieldSummary& yield : figures.yields) {
    // A kind other than bench and job is labelled as an adapter.
    const char* of = yield.of == "bench" ? "ベンチ" : yield.of == "job" ? "ジョブ" : "アダプタ";
    // The first 12 digits of the hash are enough to tell jobs apart by eye. A shorter or empty
    // hash is shown whole, since substr from position 0 does not throw.
    html += "<tr>" + Cell(of) + Cell(yield.name) + Number(yield.units) + "<td class=\"n\">" +
            Percent(yield.firstPassYield) + "</td><td class=\"n\">" + Percent(yield.finalYield) +
            "</td>" + Cell(yield.jobSha256.substr(0, 12)) + "</tr>";
  }
  html += "</table>";
  html +=
      "<table id=\"adapters\"><caption>アダプタ別</caption>"
      "<tr><th>アダプタ</th><th>台数</th><th>成功</th><th>失敗</th><th>中止</th><th>中断</th>"
      "<th>作業中</th><th>成功率</th><th>ブロック</th><th>ACK 欠落</th><th>1000 ブロックあたり</th>"
      "<th>回線不良</th></tr>";
  for (const AdapterSummary& adapter : figures.adapters) {
    char per1000[32];
    std::snprintf(per1000, sizeof per1000, "%.2f", adapter.missedAcksPer1000Blocks);
    // Line trouble shows twice, as a row class that PageStyle colours and as words in the last
    // cell, so it can be read without the colour.
    html += std::string(adapter.lineTrouble ? "<tr class=\"trouble\">" : "<tr>") +
            Cell(adapter.adapter) + TallyCells(adapter.units) + Number(adapter.blocks) +
            Number(adapter.missedAcks) + "<td class=\"n\">" + per1000 + "</td>" +
            Cell(adapter.lineTrouble ? "要点検" : "") + "</tr>";
  }
  html += "</table>" + TallyTable("images", "イメージ別", "イメージ", figures.images);
  html +=
      "<table id=\"failures\"><caption>失敗の原因 (多い順)</caption><tr><th>エラー</th>"
      "<th>理由</th><th>台数</th></tr>";
  for (const FailureCause& cause : figures.failures) {
    html += "<tr>" + Cell(cause.error) + Cell(cause.reason) + Number(cause.units) + "</tr>";
  }
  // The chart and the table below it come from the same list, so each bar has its exact numbers in
  // a row.
  html += "</table><figure>" + HoursSvg(figures.hours) +
          "<figcaption>1 時間あたりの台数 (緑: 成功, 赤: 失敗)</figcaption></figure>"
          "<table id=\"hours\"><caption>1 時間あたりの台数</caption>" +
          TallyHead("時刻");
  for (const HourCount& hour : figures.hours) {
    html += "<tr>" + Cell(hour.hour) + TallyCells(hour.units) + "</tr>";
  }
  return html + "</table>";
}

// The count may be larger than the number of rows listed. The CSV link carries the same query, so
// it asks for the same selection as the page.
std::string FindHtml(const std::vector<UnitRecord>& newest, std::size_t found,
                     const std::string& query) {
  std::string html =
      "<p><span id=\"found\">" + std::to_string(found) + "</span> 台 <a href=\"/export.csv" +
      (query.empty() ? "" : "?" + HtmlText(query)) +
      "\">CSV で書き出す</a></p><table id=\"units\"><tr><th>開始 (UTC)</th><th>ベンチ</th>"
      "<th>ポート</th><th>アダプタ</th><th>製品シリアル</th><th>ジョブ</th><th>イメージ</th>"
      "<th>SHA-256</th><th>更新前</th>"
      "<th>更新後</th><th>結果</th><th>エラー</th></tr>";
  // The rows arrive oldest first and are walked backwards. Their start times stay in UTC as
  // stored, as the heading says, unlike those in the port tables.
  for (auto row = newest.rbegin(); row != newest.rend(); ++row) {
    html += "<tr>" + Cell(row->startedAt) + Cell(row->host) + Cell(row->port) +
            Cell(row->usbSerial) + Cell(row->unitSerial) + Cell(row->jobName) +
            Cell(row->imageFile) + Cell(row->imageSha256.substr(0, 12)) + Cell(row->versionBefore) +
            Cell(row->versionAfter) + Cell(OutcomeShown(row->outcome)) + Cell(row->error) + "</tr>";
  }
  return html + "</table>";
}

// Scales the bars to the busiest hour. With 8 units there, an hour of 6 units with 4 succeeded
// gets a green bar of 4 * 160 / 8 = 80 from y = 80 down, and the other 2 units a red bar of 40 on
// top, from y = 40. Division rounds down, so a stack does not rise above the chart.
std::string HoursSvg(const std::vector<HourCount>& hours) {
  constexpr int Height = 160;
  constexpr int Bar = 16;
  // Starting at 1 keeps the divisions below from dividing by zero when no hour has a unit.
  int most = 1;
  for (const HourCount& hour : hours) most = std::max(most, hour.units.Units());
  // At least one bar wide, so a range without hours still gives a drawing with a width.
  const int width = std::max<int>(1, static_cast<int>(hours.size())) * Bar;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"hours-chart\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(Height + 20) +
                    "\" role=\"img\" aria-label=\"1 時間あたりの台数\">";
  for (std::size_t i = 0; i < hours.size(); ++i) {
    const UnitTally& units = hours[i].units;
    const int x = static_cast<int>(i) * Bar;
    const int good = units.succeeded * Height / most;
    const int bad = (units.Units() - units.succeeded) * Height / most;
    svg += "<rect x=\"" + std::to_string(x + 1) + "\" y=\"" + std::to_string(Height - good) +
           "\" width=\"" + std::to_string(Bar - 2) + "\" height=\"" + std::to_string(good) +
           "\" fill=\"#2e7d32\"><title>" + HtmlText(hours[i].hour) + " " +
           std::to_string(units.Units()) + "</title></rect><rect x=\"" + std::to_string(x + 1) +
           "\" y=\"" + std::to_string(Height - good - bad) + "\" width=\"" +
           std::to_string(Bar - 2) + "\" height=\"" + std::to_string(bad) +
           "\" fill=\"#c62828\"></rect>";
    // Labels every fourth bar, as a label on each 16-pixel bar would be crowded. From 2026-12-18
    // 07:00 it takes 07; the length check comes first because substr throws when it starts past
    // the end.
    if (hours[i].hour.size() >= 13 && (i % 4 == 0)) {
      svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(Height + 14) +
             "\" font-size=\"10\">" + HtmlText(hours[i].hour.substr(11, 2)) + "</text>";
    }
  }
  return svg + "</svg>";
}

// Carries no script and no parts, so the message stays until the operator follows the link back.
std::string ProblemHtml(const std::string& title, const std::string& problem) {
  return "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>" +
         HtmlText(title) + "</title><link rel=\"stylesheet\" href=\"/kav.css\"></head><body><h1>" +
         HtmlText(title) + "</h1><p class=\"problem\">" + HtmlText(problem) +
         "</p><p><a href=\"/\">戻る</a></p></body></html>";
}

// The form posts the token, which keeps it in the request body and out of the page's address.
std::string LoginHtml(bool wrongToken) {
  return std::string(
             "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>KAV "
             "ライン</title>"
             "<link rel=\"stylesheet\" href=\"/kav.css\"></head><body><h1>KAV ライン</h1>") +
         (wrongToken ? "<p class=\"problem\">トークンが違います。</p>" : "") +
         "<form method=\"post\" action=\"/login\">トークン <input type=\"password\" name=\"token\" "
         "autocomplete=\"current-password\"> <button>ログイン</button></form></body></html>";
}

// The classes n, trouble and problem are the ones that the functions above write into their
// markup; a class renamed in one place needs the same change in the other.
std::string_view PageStyle() {
  return "body{font-family:sans-serif;margin:1em}table{border-collapse:collapse;margin:.5em 0}"
         "td,th{border:1px solid #999;padding:2px "
         "6px}td.n{text-align:right}caption{text-align:left;"
         "font-weight:bold}tr.trouble{background:#fdd}.problem{color:#b00}nav "
         "form{display:inline}\n";
}

// The first round runs at once, since the parts arrive empty. An answer with an error status
// leaves the old content standing. Answers are set as innerHTML, so the escaping on the server is
// what keeps row text from being read as markup.
std::string_view PageScript() {
  return R"(// Fetches each part of the page again, in place, as long as the page is open.
"use strict";
const body = document.body;
const every = Number(body.dataset.refreshMs);
const query = body.dataset.query;
async function refresh() {
  for (const part of document.querySelectorAll("[data-part]")) {
    try {
      const answer = await fetch(part.dataset.part + (query ? "?" + query : ""), {credentials: "same-origin"});
      if (answer.ok) part.innerHTML = await answer.text();
    } catch (e) {
      // The server may be restarting: the next round tries again.
    }
  }
}
refresh();
setInterval(refresh, every);
)";
}
