// The events of a run on their JSON line, written and read back.

#include "services/runs/RunEvents.h"

#include <gtest/gtest.h>

#include "tests/support/IsOk.h"

namespace {

using enum UpdateOutcome;

// The counts for missed acknowledgements differ from one another, so a swapped pair shows in the
// line. By position they are erase 1, restart 0, setSpeed 3, writeBuffer 2 and writeFlash 4, as
// the success case below spells out.
LineTrouble SomeLineTrouble() {
  LineTrouble trouble;
  trouble.probeTries = 14;
  trouble.blocksResent = 2;
  trouble.missedAcks = {1, 0, 3, 2, 4};
  return trouble;
}

// An event and its exact line, without the line break that EventLine adds; the one pair serves
// both writing and reading.
struct LineCase {
  const char* what;
  RunEvent event;
  const char* line;
};

// Every event and field, as scripts read them; the lines are what kavflash has always
// printed, and a status line's meaning sits beside its text.
const LineCase LineCases[] = {
    {"status before the model is known", StatusEvent{"COMポートを開いています", "", ""},
     R"({"event":"status","text":"COMポートを開いています"})"},
    {"status with the model and the version before",
     StatusEvent{"再起動中...", "KAV60", "", "KAV60 V1.00"},
     R"({"event":"status","text":"再起動中...","model":"KAV60","versionBefore":"KAV60 V1.00"})"},
    {"a failed block's status, its meaning beside the text",
     StatusEvent{"1", "KAV60", "block not acknowledged"},
     R"({"event":"status","text":"1","meaning":"block not acknowledged","model":"KAV60"})"},
    {"a failed flash write's status before the model is known",
     StatusEvent{"2", "", "flash write not acknowledged"},
     R"({"event":"status","text":"2","meaning":"flash write not acknowledged"})"},
    {"progress at the start", ProgressEvent{0}, R"({"event":"progress","percent":0})"},
    {"progress at the end", ProgressEvent{100}, R"({"event":"progress","percent":100})"},
    {"fixture waiting", UnitEvent{"waiting", "次のKAVを待っています"},
     R"({"event":"unit","state":"waiting","text":"次のKAVを待っています"})"},
    {"a unit starts", StartEvent{"/dev/ttyUSB2"}, R"({"event":"start","device":"/dev/ttyUSB2"})"},
    {"a unit with its serial starts", StartEvent{"/dev/ttyUSB2", "KAV60-00000001"},
     R"({"event":"start","device":"/dev/ttyUSB2","unitSerial":"KAV60-00000001"})"},
    {"success",
     ResultEvent{Success, "", "", "KAV60 V1.00", "KAV60 V2.00", "KAV60", 64, SomeLineTrouble()},
     R"({"event":"result","outcome":"success","error":"","reason":"","versionBefore":"KAV60 V1.00",)"
     R"("version":"KAV60 V2.00",)"
     R"("model":"KAV60","blocks":64,"retries":{"probeTries":14,"blocksResent":2,"missedAcks":)"
     R"({"erase":1,"restart":0,"setSpeed":3,"writeBuffer":2,"writeFlash":4}}})"},
    {"failure to open",
     ResultEvent{Failed, "COMポートが開けません", "no such port", "", "", "", 0, {}},
     R"({"event":"result","outcome":"failed","error":"COMポートが開けません","reason":"no such port",)"
     R"("versionBefore":"","version":"","model":"","blocks":0,"retries":{"probeTries":0,"blocksResent":0,"missedAcks":)"
     R"({"erase":0,"restart":0,"setSpeed":0,"writeBuffer":0,"writeFlash":0}}})"},
    {"cancelled", ResultEvent{Cancelled, "", "", "KAV60 V1.00", "", "KAV60", 12, {}},
     R"({"event":"result","outcome":"cancelled","error":"","reason":"","versionBefore":"KAV60 V1.00",)"
     R"("version":"","model":"KAV60",)"
     R"("blocks":12,"retries":{"probeTries":0,"blocksResent":0,"missedAcks":)"
     R"({"erase":0,"restart":0,"setSpeed":0,"writeBuffer":0,"writeFlash":0}}})"},
    {"a session's count", SummaryEvent{2, 1, 0},
     R"({"event":"summary","succeeded":2,"failed":1,"cancelled":0})"},
    {"control characters and quotes in text", StatusEvent{"a\"b\\c\x1b[2J\n", "", ""},
     R"({"event":"status","text":"a\"b\\c\u001b[2J\n"})"},
};

// Writing is compared as text, so field order and the closing line break count too. Reading takes
// the line without its break and must give an equal event, which also shows that a field left out,
// such as a status's empty model, reads back as empty. A result differs: it writes its empty texts
// and zero counts in full.
TEST(RunEventsTest, EachEventIsOneLineAndReadsBackTheSame) {
  for (const LineCase& c : LineCases) {
    EXPECT_EQ(EventLine(c.event), std::string(c.line) + "\n") << c.what;
    const Result<RunEvent> read = ReadEventLine(c.line);
    // A refused read has no event to compare, so the test stops here and gives the reason.
    ASSERT_TRUE(read) << c.what << ": " << read.Reason();
    EXPECT_EQ(*read, c.event) << c.what;
  }
}

// The port is put before "event" when a second argument names it; without one, the lines above
// carry no port at all.
TEST(RunEventsTest, AStationNamesThePortFirst) {
  EXPECT_EQ(EventLine(ProgressEvent{42}, "/dev/ttyUSB0"),
            R"({"port":"/dev/ttyUSB0","event":"progress","percent":42})"
            "\n");
  // Each port's row gives its counts in the order updated, failed, cancelled, then its figures.
  // Port A's rate agrees with its counts: 3 missed in 128 blocks is 3 * 1000 / 128 = 23.4375. Port
  // B shows that an idle port is still listed with all its fields, and that a zero mean or rate is
  // written 0.0 while a zero count is written 0.
  EXPECT_EQ(
      EventLine(StationSummaryEvent{
          {{"A", {2, 1, 0}, 12.5, 128, 3, 23.4375, true}, {"B", {}, 0.0, 0, 0, 0.0, false}}, 1}),
      R"({"event":"summary","ports":[{"port":"A","updated":2,"failed":1,"cancelled":0,)"
      R"("meanSeconds":12.5,"blocks":128,"missedAcks":3,"retriesPer1000Blocks":23.4375,)"
      R"("flagged":true},{"port":"B","updated":0,"failed":0,"cancelled":0,"meanSeconds":0.0,)"
      R"("blocks":0,"missedAcks":0,"retriesPer1000Blocks":0.0,"flagged":false}],"exitCode":1})"
      "\n");
}

// A byte that is not UTF-8 is written as U+FFFD, the bytes EF BF BD, so odd text from a device
// cannot stop the event stream. Reading is stricter: the same byte in a line that comes in makes
// it "not JSON".
TEST(RunEventsTest, InvalidUtf8IsReplacedNotFatal) {
  EXPECT_EQ(EventLine(StatusEvent{"KAV\xff", "", ""}),
            "{\"event\":\"status\",\"text\":\"KAV\xEF\xBF\xBD\"}\n");
}

// A line that must be refused, and the exact reason the refusal must give.
struct BadLine {
  const char* what;
  const char* line;
  const char* problem;
};

// Only the member, not a whole object: its braces close missedAcks and retries, and whoever
// splices it in must add the brace that closes the event.
const char* const GoodRetries =
    R"("retries":{"probeTries":1,"blocksResent":0,"missedAcks":{"erase":0,"restart":0,)"
    R"("setSpeed":0,"writeBuffer":0,"writeFlash":0}})";

// A line is refused for the first problem met, so several rows lack later fields on purpose or by
// the way: the unknown outcome is named though nothing follows it, a missing versionBefore is
// named before the missing blocks, and negative blocks are named before the missing retries. An
// optional field may be absent but not null or of another type. Numbers are checked before they
// are narrowed: 18446744073709551615 is refused as a percent instead of wrapping round, and a
// summary count may go no higher than 2147483647, the largest 32-bit int.
const BadLine BadLines[] = {
    {"empty", "", "not JSON"},
    {"text", "kavflash: cannot open /dev/ttyUSB0", "not JSON"},
    {"cut short", R"({"event":"status","text":"KAV)", "not JSON"},
    {"invalid UTF-8", "{\"event\":\"status\",\"text\":\"\xff\"}", "not JSON"},
    {"an array", R"(["event","status"])", "not a JSON object"},
    {"a number", "42", "not a JSON object"},
    {"no event", R"({"text":"x"})", R"(field "event" is missing)"},
    {"event not a text", R"({"event":7})", R"(field "event" is not a text)"},
    {"unknown event", R"({"event":"reboot"})", R"(unknown event "reboot")"},
    {"status without text", R"({"event":"status"})", R"(field "text" is missing)"},
    {"status text a number", R"({"event":"status","text":3})", R"(field "text" is not a text)"},
    {"model a number", R"({"event":"status","text":"x","model":60})",
     R"(field "model" is not a text)"},
    {"meaning a number", R"({"event":"status","text":"1","meaning":1})",
     R"(field "meaning" is not a text)"},
    {"meaning null", R"({"event":"status","text":"1","meaning":null})",
     R"(field "meaning" is not a text)"},
    {"percent a text", R"({"event":"progress","percent":"50"})",
     R"(field "percent" is not a whole number from 0 to 100)"},
    {"percent above 100", R"({"event":"progress","percent":101})",
     R"(field "percent" is not a whole number from 0 to 100)"},
    {"percent below 0", R"({"event":"progress","percent":-1})",
     R"(field "percent" is not a whole number from 0 to 100)"},
    {"percent a fraction", R"({"event":"progress","percent":50.5})",
     R"(field "percent" is not a whole number from 0 to 100)"},
    {"percent huge", R"({"event":"progress","percent":18446744073709551615})",
     R"(field "percent" is not a whole number from 0 to 100)"},
    {"unit without state", R"({"event":"unit","text":"x"})", R"(field "state" is missing)"},
    {"unknown outcome", R"({"event":"result","outcome":"maybe"})",
     R"(field "outcome" is none of success, failed, cancelled)"},
    {"result without blocks",
     R"({"event":"result","outcome":"success","error":"","reason":"","version":"","model":""})",
     R"(field "versionBefore" is missing)"},
    {"start without device", R"({"event":"start"})", R"(field "device" is missing)"},
    {"unit serial a number", R"({"event":"start","device":"A","unitSerial":1})",
     R"(field "unitSerial" is not a text)"},
    {"negative blocks",
     R"({"event":"result","outcome":"success","error":"","reason":"","versionBefore":"",)"
     R"("version":"","model":"",)"
     R"("blocks":-4})",
     R"(field "blocks" is not a whole number from 0)"},
    {"retries not an object",
     R"({"event":"result","outcome":"failed","error":"","reason":"","versionBefore":"",)"
     R"("version":"","model":"",)"
     R"("blocks":0,"retries":[]})",
     R"(field "retries" is not an object)"},
    {"a missed count of the wrong type",
     R"({"event":"result","outcome":"failed","error":"","reason":"","versionBefore":"",)"
     R"("version":"","model":"",)"
     R"("blocks":0,"retries":{"probeTries":1,"blocksResent":0,"missedAcks":{"erase":0,)"
     R"("restart":0,"setSpeed":0,"writeBuffer":"2","writeFlash":0}}})",
     R"(field "writeBuffer" is not a whole number from 0)"},
    {"a missed count missing",
     R"({"event":"result","outcome":"failed","error":"","reason":"","versionBefore":"",)"
     R"("version":"","model":"",)"
     R"("blocks":0,"retries":{"probeTries":1,"blocksResent":0,"missedAcks":{}}})",
     R"(field "erase" is missing)"},
    {"summary count negative", R"({"event":"summary","succeeded":-1,"failed":0,"cancelled":0})",
     R"(field "succeeded" is not a whole number from 0 to 2147483647)"},
};

// The reason is compared whole, because it is what tells a reader which field to look at. The
// closing check guards against a reader that refuses every result: it uses the same shape as the
// refused ones, now complete.
TEST(RunEventsTest, ALineThatIsNotAnEventSaysWhatIsWrong) {
  for (const BadLine& c : BadLines) {
    const Result<RunEvent> read = ReadEventLine(c.line);
    EXPECT_FALSE(read) << c.what;
    EXPECT_EQ(read.Reason(), c.problem) << c.what;
  }
  // The same result with every field in place reads.
  EXPECT_TRUE(IsOk(ReadEventLine(R"({"event":"result","outcome":"failed","error":"","reason":"",)"
                                 R"("versionBefore":"","version":"","model":"","blocks":0,)" +
                                 std::string(GoodRetries) + "}")));
}

}  // namespace
