/*
 * Turns run events into single JSON lines and such lines back into events. Writing goes from
 * EventLine through EventJson, which picks a builder by the event's type. Reading goes from
 * ReadEventLine through ReadEvent, which picks by the "event" text and fetches each field through
 * Fields. All readers of one line share one problem string: the first fault fills it, later reads
 * then fail, and it becomes the refusal's reason. A field's name and type must match on both
 * sides, or a written line is no longer read back.
 */
#include "services/runs/RunEvents.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <numeric>

#include "services/runs/OutcomeNames.h"
#include "services/text/JsonText.h"

namespace {

using Json = nlohmann::ordered_json;

// Joins several lambdas into one callable whose overloads std::visit chooses among by the event's
// type. An event type that no lambda accepts does not compile.
template <typename... Kinds>
struct Overloaded : Kinds... {
  using Kinds::operator()...;
};
// Lets the compiler deduce the lambdas' types, which cannot be written out.
template <typename... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;

// A session's count as its summary names it, written and read.
constexpr std::array<std::pair<const char*, int UnitTally::*>, 3> SessionCounts = {{
    {"succeeded", &UnitTally::succeeded},
    {"failed", &UnitTally::failed},
    {"cancelled", &UnitTally::cancelled},
}};

// Each command kind in BootCommandNames gets a field, even at a count of 0, because
// ReadLineTrouble requires them all.
Json LineTroubleJson(const LineTrouble& trouble) {
  Json missed = Json::object();
  for (const auto& [kind, name] : BootCommandNames) {
    missed[std::string(name)] = trouble.missedAcks[BootCommandIndex(kind)];
  }
  return {{"probeTries", trouble.probeTries},
          {"blocksResent", trouble.blocksResent},
          {"missedAcks", missed}};
}

// The JSON type keeps fields in the order they are added, so "event" leads each object built here.
Json EventJson(const RunEvent& event) {
  return std::visit(
      Overloaded{
          [](const StartEvent& start) {
            Json json = {{"event", "start"}, {"device", start.device}};
            // Fields left out when empty, here and in the status event, are the ones ReadEvent
            // reads as not required; a missing one comes back as an empty text.
            if (!start.unitSerial.empty()) json["unitSerial"] = start.unitSerial;
            return json;
          },
          [](const StatusEvent& status) {
            Json json = {{"event", "status"}, {"text", status.text}};
            if (!status.meaning.empty()) json["meaning"] = status.meaning;
            if (!status.model.empty()) json["model"] = status.model;
            if (!status.versionBefore.empty()) json["versionBefore"] = status.versionBefore;
            return json;
          },
          [](const ProgressEvent& progress) {
            return Json{{"event", "progress"}, {"percent", progress.percent}};
          },
          [](const UnitEvent& unit) {
            return Json{{"event", "unit"}, {"state", unit.state}, {"text", unit.text}};
          },
          [](const ResultEvent& result) {
            // Every field is written even when empty, since the reader requires each of them in a
            // result.
            return Json{{"event", "result"},
                        {"outcome", OutcomeName(result.outcome)},
                        {"error", result.error},
                        {"reason", result.reason},
                        {"versionBefore", result.versionBefore},
                        {"version", result.version},
                        {"model", result.model},
                        {"blocks", result.blocks},
                        {"retries", LineTroubleJson(result.lineTrouble)}};
          },
          [](const SummaryEvent& summary) {
            Json json = {{"event", "summary"}};
            for (const auto& [name, count] : SessionCounts) json[name] = summary.*count;
            return json;
          },
          [](const StationSummaryEvent& summary) {
            Json ports = Json::array();
            for (const PortSummary& port : summary.ports) {
              ports.push_back({{"port", port.port},
                               {"updated", port.units.succeeded},
                               {"failed", port.units.failed},
                               {"cancelled", port.units.cancelled},
                               {"meanSeconds", port.meanSeconds},
                               {"blocks", port.blocks},
                               {"missedAcks", port.missedAcks},
                               {"retriesPer1000Blocks", port.missedAcksPer1000Blocks},
                               {"flagged", port.lineTrouble}});
            }
            return Json{{"event", "summary"}, {"ports", ports}, {"exitCode", summary.exitCode}};
          },
      },
      event);
}

// The fields of one JSON object, each read as its event needs it; the first that is not
// as it should be leaves its problem behind and fails every later read.
class Fields {
 public:
  // Keeps references only: the object and the problem string must both outlive this reader.
  Fields(const Json& object, std::string& problem) : object_(object), problem_(problem) {}

  // Returns true for an absent optional field and leaves `value` as it was.
  bool Text(const char* name, std::string& value, bool required = true) {
    const Json* field = Find(name, required);
    // Null has three causes: an earlier problem, a required field just reported missing, or an
    // optional field that is absent. Only the last leaves the problem empty, so only it succeeds.
    if (field == nullptr) return problem_.empty();
    if (!field->is_string()) return Fail(name, "is not a text");
    value = field->get<std::string>();
    return true;
  }

  bool Count(const char* name, std::uint64_t& value) {
    const Json* field = Find(name, true);
    if (field == nullptr) return false;
    // The parser stores whole numbers from 0 as unsigned; -1, 5.0 and a number too large for 64
    // bits have other types and are refused.
    if (!field->is_number_unsigned()) return Fail(name, "is not a whole number from 0");
    value = field->get<std::uint64_t>();
    return true;
  }

  bool Number(const char* name, int& value, int lowest, int highest) {
    const Json* field = Find(name, true);
    if (field == nullptr) return false;
    // The range is checked in 64 bits before narrowing to int, so a large number cannot wrap into
    // range. One from 2^63 up turns negative in the conversion and falls below the callers'
    // lowest, 0.
    const bool inRange = field->is_number_integer() && field->get<std::int64_t>() >= lowest &&
                         field->get<std::int64_t>() <= highest;
    if (!inRange) {
      return Fail(name, "is not a whole number from " + std::to_string(lowest) + " to " +
                            std::to_string(highest));
    }
    value = static_cast<int>(field->get<std::int64_t>());
    return true;
  }

  // The object in field `name`, to read its own fields.
  const Json* Object(const char* name) {
    // Null always comes with a problem already recorded, so callers only need to return.
    const Json* field = Find(name, true);
    if (field != nullptr && !field->is_object()) {
      Fail(name, "is not an object");
      return nullptr;
    }
    return field;
  }

  // Keeps the first problem and ignores later ones. It always returns false, so a reader can
  // report and fail in one statement.
  bool Fail(const std::string& name, const std::string& what) {
    if (problem_.empty()) problem_ = "field \"" + name + "\" " + what;
    return false;
  }

 private:
  const Json* Find(const char* name, bool required) {
    // This check makes one failure stick: after it no field is found, whichever reader sharing the
    // string failed.
    if (!problem_.empty()) return nullptr;
    const auto field = object_.find(name);
    // The pointer leads into the parsed object and is valid only while that object lives.
    if (field != object_.end()) return &*field;
    if (required) Fail(name, "is missing");
    return nullptr;
  }

  const Json& object_;
  std::string& problem_;
};

bool ReadLineTrouble(Fields& fields, LineTrouble& trouble, std::string& problem) {
  const Json* object = fields.Object("retries");
  if (object == nullptr) return false;
  // The inner readers write to the same problem string, so a fault in a nested object also stops
  // the outer reader. The message names only the inner field, as in: field "probeTries" is
  // missing.
  Fields inner(*object, problem);
  if (!inner.Count("probeTries", trouble.probeTries) ||
      !inner.Count("blocksResent", trouble.blocksResent)) {
    return false;
  }
  const Json* missed = inner.Object("missedAcks");
  if (missed == nullptr) return false;
  Fields acks(*missed, problem);
  for (const auto& [kind, name] : BootCommandNames) {
    // The temporary string lasts until the call returns, which is long enough, as Count does not
    // keep the pointer.
    if (!acks.Count(std::string(name).c_str(), trouble.missedAcks[BootCommandIndex(kind)])) {
      return false;
    }
  }
  return true;
}

// Each path that returns nothing has filled `problem` first; ReadEventLine relies on this for its
// reason. Unknown extra fields, such as the "port" that EventLine adds, are not looked at.
std::optional<RunEvent> ReadEvent(const Json& json, std::string& problem) {
  Fields fields(json, problem);
  std::string kind;
  if (!fields.Text("event", kind)) return std::nullopt;
  if (kind == "start") {
    StartEvent start;
    if (fields.Text("device", start.device) && fields.Text("unitSerial", start.unitSerial, false)) {
      return start;
    }
  } else if (kind == "status") {
    StatusEvent status;
    if (fields.Text("text", status.text) && fields.Text("meaning", status.meaning, false) &&
        fields.Text("model", status.model, false) &&
        fields.Text("versionBefore", status.versionBefore, false)) {
      return status;
    }
  } else if (kind == "progress") {
    ProgressEvent progress;
    // Both ends are allowed: 0 and 100 are read, 101 is refused.
    if (fields.Number("percent", progress.percent, 0, 100)) return progress;
  } else if (kind == "unit") {
    UnitEvent unit;
    if (fields.Text("state", unit.state) && fields.Text("text", unit.text)) return unit;
  } else if (kind == "result") {
    ResultEvent result;
    std::string outcome;
    if (!fields.Text("outcome", outcome)) return std::nullopt;
    // The name is checked before the other fields, so a wrong outcome is the problem reported even
    // if later fields are faulty too.
    const std::optional<UpdateOutcome> named = OutcomeNamed(outcome);
    if (!named) {
      fields.Fail("outcome", "is none of " + OutcomeList());
      return std::nullopt;
    }
    result.outcome = *named;
    if (fields.Text("error", result.error) && fields.Text("reason", result.reason) &&
        fields.Text("versionBefore", result.versionBefore) &&
        fields.Text("version", result.version) && fields.Text("model", result.model) &&
        fields.Count("blocks", result.blocks) &&
        ReadLineTrouble(fields, result.lineTrouble, problem)) {
      return result;
    }
  } else if (kind == "summary") {
    // The tally's counts are int, so anything above int's maximum is refused rather than cut.
    constexpr int Most = std::numeric_limits<int>::max();
    SummaryEvent summary;
    for (const auto& [name, count] : SessionCounts) {
      if (!fields.Number(name, summary.*count, 0, Most)) return std::nullopt;
    }
    return summary;
  } else {
    problem = "unknown event \"" + kind + "\"";
  }
  return std::nullopt;
}

}  // namespace

std::string StatusEvent::Line() const {
  return meaning.empty() ? text : text + " (" + meaning + ")";
}

std::uint64_t LineTrouble::MissedAcks() const {
  // The start value sets the type of the sum; a plain 0 would add up in int.
  return std::accumulate(missedAcks.begin(), missedAcks.end(), std::uint64_t{0});
}

std::string EventLine(const RunEvent& event, const std::string& port) {
  Json json = EventJson(event);
  if (!port.empty()) {
    // New fields go to the end of an ordered object, so "port" comes first only by starting a new
    // object and copying the rest behind it.
    Json withPort = {{"port", port}};
    for (const auto& item : json.items()) withPort[item.key()] = item.value();
    json = std::move(withPort);
  }
  return JsonText(json) + "\n";
}

Result<RunEvent> ReadEventLine(std::string_view line) {
  // The last argument turns exceptions off: text that does not parse gives a discarded value,
  // which the next line tests.
  const Json json = Json::parse(line, nullptr, false);
  if (json.is_discarded()) return Refused("not JSON");
  // Fields looks names up as in an object, so an array or a bare number must be refused before it
  // is built.
  if (!json.is_object()) return Refused("not a JSON object");
  std::string problem;
  if (std::optional<RunEvent> event = ReadEvent(json, problem)) return *std::move(event);
  return Refused(problem);
}
