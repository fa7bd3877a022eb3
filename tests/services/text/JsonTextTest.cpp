// Outside text in kavflash's JSON: what ShownText writes out is a \u escape in every JSON
// output, and a JSON reader gets the text back.

#include "services/text/JsonText.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/kavflash/PortsCommand.h"
#include "services/recording/RecordsReport.h"
#include "services/runs/RunEvents.h"
#include "services/text/ShownText.h"

namespace {

// Encodes one code point by hand, so that the expected bytes do not come from the code under test.
// U+009B takes the second branch: 0xC0 | 2 and 0x80 | 0x1B give C2 9B. Surrogates are not kept out
// here, so the caller must not pass them.
std::string Utf8(char32_t code) {
  std::string text;
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
  return text;
}

// Goes through the codes below U+3000 one by one, which takes in the C0 and C1 controls, the
// direction marks and the line separators, and adds four far above. The range ends well before the
// surrogates, which have no UTF-8 form.
TEST(JsonTextTest, EscapesExactlyWhatShownTextWritesOutAndReadsBackTheSame) {
  std::vector<char32_t> codes;
  for (char32_t code = 0; code < 0x3000; ++code) codes.push_back(code);
  for (const char32_t code : {0xFEFFu, 0xFFFDu, 0x1F525u, 0x10FFFFu}) codes.push_back(code);
  for (const char32_t code : codes) {
    // JSON has to escape these two, while ShownText leaves a backslash as it stands, so the
    // equality checked below does not hold for them.
    if (code == '"' || code == '\\') continue;
    const std::string text = Utf8(code);
    const std::string json = JsonText(nlohmann::ordered_json(text));
    // What must be escaped is asked of ShownText and not listed here, so the two cannot drift
    // apart unnoticed. The text is one character and no backslash, so a backslash in the JSON can
    // only come from an escape.
    const bool writtenOut = ShownText(text) != text;
    EXPECT_EQ(json.find('\\') != std::string::npos, writtenOut)
        << std::hex << "U+" << static_cast<unsigned>(code) << ": " << ShownText(json);
    EXPECT_EQ(ShownText(json), json) << std::hex << "U+" << static_cast<unsigned>(code);
    EXPECT_EQ(nlohmann::json::parse(json), text) << std::hex << "U+" << static_cast<unsigned>(code);
  }
}

// 0xFF never occurs in UTF-8 and becomes U+FFFD (EF BF BD). The C2 9B after it is a whole
// character, U+009B, and must still be read as one and escaped, not swallowed with the bad byte.
TEST(JsonTextTest, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
  EXPECT_EQ(JsonText(nlohmann::ordered_json("KAV\xFF\xC2\x9B")), "\"KAV\xEF\xBF\xBD\\u009b\"");
}

// Outside text that would steer a terminal or reorder what follows, and how it stands
// between the quotes of a JSON string.
struct Hostile {
  const char* what;
  std::string text;
  // Without the quotes around it; the test adds them, so that a match covers the whole string and
  // not a part of a longer one.
  std::string json;
};

// A literal is split where the next character is a hex digit, which C++ would otherwise read into
// the \x escape. The last entry has the same text on both sides: it must pass unescaped.
const Hostile HostileTexts[] = {
    {"escape sequences", "V2\x1B[2J\x1B]0;pwned\x07", "V2\\u001b[2J\\u001b]0;pwned\\u0007"},
    {"line breaks", "a\r\nb", "a\\r\\nb"},
    {"DEL", "a\x7F", "a\\u007f"},
    {"C1 CSI",
     "A\xC2\x9B"
     "2J",
     "A\\u009b2J"},
    {"C1 next line",
     "a\xC2\x85"
     "b",
     "a\\u0085b"},
    {"right-to-left override",
     "\xE2\x80\xAE"
     "vak.exe",
     "\\u202evak.exe"},
    {"embedding and its pop",
     "\xE2\x80\xAA"
     "x\xE2\x80\xAC",
     "\\u202ax\\u202c"},
    {"isolates",
     "\xE2\x81\xA6"
     "x\xE2\x81\xA9",
     "\\u2066x\\u2069"},
    {"direction marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200e\\u200f\\u061c"},
    {"line and paragraph separators",
     "a\xE2\x80\xA8"
     "b\xE2\x80\xA9",
     "a\\u2028b\\u2029"},
    {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
    {"kana, no-break space and emoji stay", "書き\xC2\xA0\xF0\x9F\x94\xA5",
     "書き\xC2\xA0\xF0\x9F\x94\xA5"},
};

// A JSON output of kavflash with `text` in one of its strings, and where that string is.
struct Output {
  const char* what;
  // Returns all that was printed, with the newline at its end.
  std::function<std::string(const std::string&)> print;
  // A JSON pointer: "/0/versionAfter" is the member versionAfter of the first element of an array.
  const char* pointer;
};

const Output Outputs[] = {
    {"flash --json, a status",
     [](const std::string& text) {
       return EventLine(StatusEvent{text, "", ""});
     },
     "/text"},
    {"flash --json, a result",
     [](const std::string& text) {
       return EventLine(
           ResultEvent{UpdateOutcome::Success, "", "", "KAV60 V1.00", text, "KAV60", 4, {}});
     },
     "/version"},
    {"a station's event, with its port",
     [](const std::string& text) { return EventLine(ProgressEvent{5}, text); }, "/port"},
    {"records --json",
     [](const std::string& text) {
       UnitRecord row;
       row.versionAfter = text;
       return RecordsJson({row});
     },
     "/0/versionAfter"},
    {"records --summary --json",
     [](const std::string& text) {
       AdapterSummary adapter;
       adapter.adapter = text;
       return SummaryJson({adapter});
     },
     "/0/adapter"},
    {"ports --json",
     [](const std::string& text) {
       host::SerialPortInfo port;
       port.device = "/dev/ttyUSB0";
       port.product = text;
       std::ostringstream out, warnings;
       // The true asks for JSON in place of the plain list. Warnings go to a stream of their own,
       // so they cannot get into the output that is parsed.
       PrintPorts({port}, true, out, warnings);
       return out.str();
     },
     "/0/product"},
};

TEST(JsonTextTest, EveryJsonOutputEscapesHostileTextAndReadsItBack) {
  for (const Output& output : Outputs) {
    for (const Hostile& hostile : HostileTexts) {
      const std::string printed = output.print(hostile.text);
      const std::string where = std::string(output.what) + ", " + hostile.what;
      // Stops the test here, because the next step takes the last character off as the newline. It
      // has to come off before the check with ShownText, which would write it out as \x0A.
      ASSERT_TRUE(printed.ends_with("\n")) << where;
      const std::string line = printed.substr(0, printed.size() - 1);
      EXPECT_EQ(ShownText(line), line) << where << ": nothing a terminal acts on";
      EXPECT_NE(line.find('"' + hostile.json + '"'), std::string::npos) << where << ": " << line;
      EXPECT_EQ(nlohmann::json::parse(line).at(nlohmann::json::json_pointer(output.pointer)),
                hostile.text)
          << where;
    }
  }
}

// EventLine and ReadEventLine must undo each other: the text stands in all three fields of the
// event, and the event read back has to equal the one written.
TEST(JsonTextTest, AStationReadsItsRunsEscapedEventsBackAsTheyWere) {
  for (const Hostile& hostile : HostileTexts) {
    const RunEvent event = StatusEvent{hostile.text, hostile.text, hostile.text};
    const Result<RunEvent> read = ReadEventLine(EventLine(event));
    ASSERT_TRUE(read) << hostile.what << ": " << read.Reason();
    EXPECT_EQ(*read, event) << hostile.what;
  }
}

}  // namespace
