// The station's scans as the router routes them: to a named port or the first waiting one,
// once per serial unless again, and taken back while no unit of theirs is being written,
// following what each port's run says of the serial it holds.
#include "services/station/ScanRouter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What the router asked of the station, one line a request.
class Outlet final : public ScanOutlet {
 public:
  void GiveUnit(std::size_t index, const std::string& serial) override {
    asked.push_back("unit " + std::to_string(index) + " " + serial);
  }
  void Withdraw(std::size_t index) override {
    asked.push_back("withdraw " + std::to_string(index));
  }
  void RequestStop(std::size_t index) override { asked.push_back("stop " + std::to_string(index)); }
  void Notice(const std::string& text) override { said.push_back(text); }
  std::vector<std::string> asked;
  std::vector<std::string> said;
};

class Face final : public StationFace {
 public:
  void Event(std::size_t port, const RunEvent&, const std::string&) override {
    ++events;
    if (seen) seen(port);
  }
  void Failure(const std::string&) override {}
  void Note(std::size_t, const std::string&) override {}
  void Notice(const std::string&) override {}
  void StopRequested(int) override {}
  bool Live() const override { return false; }
  void Redraw() override {}
  void Summary() override {}
  int events = 0;
  std::function<void(std::size_t)> seen;
};

std::string Words(ScanSaid said, const std::string& serial, const std::string& port) {
  constexpr const char* Names[] = {"given", "elsewhere", "taken back", "being written", "nothing"};
  return std::string(Names[static_cast<int>(said)]) + " " + serial + " " + port;
}

// A station of ports "a" and "b".
struct Router {
  explicit Router(bool again = false) : router(face, {"a", "b"}, again, Words) {
    router.Attach(outlet);
  }
  void Unit(std::size_t port, const std::string& state) {
    router.Event(port, UnitEvent{state, state}, "");
  }
  void Starts(std::size_t port, const std::string& serial) {
    router.Event(port, StartEvent{"/dev/ttyS0", serial}, "");
  }
  void Ends(std::size_t port, UpdateOutcome outcome) {
    ResultEvent result;
    result.outcome = outcome;
    router.Event(port, result, "");
  }
  // What was asked and said since the last look.
  std::vector<std::string> Asked() { return std::exchange(outlet.asked, {}); }
  std::vector<std::string> Said() { return std::exchange(outlet.said, {}); }

  Face face;
  Outlet outlet;
  ScanRouter router;
};

using Lines = std::vector<std::string>;

TEST(ScanRouterTest, ScansGoToThePortNamedOrTheFirstWaitingAndEachSerialToOnePort) {
  Router r;
  r.router.Take("KAV-1");
  EXPECT_EQ(r.Asked(), Lines{}) << "kept until a port asks";
  r.Unit(1, "scan");
  r.Unit(0, "scan");
  EXPECT_EQ(r.Asked(), (Lines{"unit 1 KAV-1"}));
  r.router.Take(" kav-1 \r");
  EXPECT_EQ(r.Said(), (Lines{"given KAV-1 b", "elsewhere kav-1 a"}));
  EXPECT_EQ(r.Asked(), Lines{}) << "port a still waits";
  r.router.Take("b=KAV-2");
  EXPECT_EQ(r.Asked(), Lines{}) << "held until b asks";
  EXPECT_EQ(r.router.Holds(1), (ScanHold{"KAV-2", true}));
  r.Starts(1, "KAV-1");
  r.Ends(1, UpdateOutcome::Success);
  r.Unit(1, "removal");
  r.Unit(1, "scan");
  EXPECT_EQ(r.Asked(), (Lines{"unit 1 KAV-2"}));
  // A unit that failed frees its serial for another port; one updated does not.
  r.Starts(1, "KAV-2");
  r.Ends(1, UpdateOutcome::Failed);
  r.router.Take("KAV-2");
  r.router.Take("KAV-1");
  EXPECT_EQ(r.Asked(), (Lines{"unit 0 KAV-2"}));
  r.router.End();
  r.Unit(1, "scan");
  EXPECT_EQ(r.Asked(), (Lines{"stop 1"})) << "KAV-1 went nowhere";
  EXPECT_EQ(r.face.events, 9);
}

TEST(ScanRouterTest, AgainGivesASerialToEveryPortThatGetsIt) {
  Router r(true);
  r.Unit(0, "scan");
  r.Unit(1, "scan");
  r.router.Take("KAV-1");
  r.router.Take("KAV-1");
  EXPECT_EQ(r.Asked(), (Lines{"unit 0 KAV-1", "unit 1 KAV-1"}));
}

// Each kind of take-back: what the station is asked, what is said, what the port holds after,
// and whether the serial is free again for another port.
struct TakeBackCase {
  const char* what;
  std::function<void(Router&)> before;
  // The take-back: "a=" typed, TakeBack(0), or "=" for the scan kept last.
  std::string scan;
  Lines asked;
  Lines said;
  ScanHold held;
  bool free;
};

void PrintTo(const TakeBackCase& c, std::ostream* os) { *os << c.what; }

class ScanTakeBack : public ::testing::TestWithParam<TakeBackCase> {};

TEST_P(ScanTakeBack, GoesAsTheRunsSayAndNoFurther) {
  const TakeBackCase& c = GetParam();
  Router r;
  c.before(r);
  r.Asked();
  r.Said();
  if (c.scan.empty()) {
    r.router.TakeBack(0);
  } else {
    r.router.Take(c.scan);
  }
  EXPECT_EQ(r.Asked(), c.asked);
  EXPECT_EQ(r.Said(), c.said);
  EXPECT_EQ(r.router.Holds(0), c.held);
  // Whether port b may have it now.
  r.Unit(1, "scan");
  r.router.Take("b=KAV-1");
  EXPECT_EQ(r.Asked() == Lines{"unit 1 KAV-1"}, c.free);
}

const TakeBackCase TakeBackCases[] = {
    {"a scan kept for the next port",
     [](Router& r) { r.router.Take("KAV-1"); },
     "=",
     {},
     {"taken back KAV-1 "},
     {},
     true},
    {"no scan kept", [](Router&) {}, "=", {}, {"nothing  "}, {}, true},
    {"named ahead of the port's ask, the last one named",
     [](Router& r) {
       r.router.Take("a=KAV-0");
       r.router.Take("a=KAV-1");
     },
     "a=",
     {},
     {"taken back KAV-1 a"},
     {"KAV-0", true},
     true},
    {"held by a run waiting for its unit: withdrawn once the run says so",
     [](Router& r) {
       r.Unit(0, "scan");
       r.router.Take("KAV-1");
       r.Unit(0, "waiting");
     },
     "",
     {"withdraw 0"},
     {},
     {"KAV-1", false},
     false},
    {"held, the run withdrew it",
     [](Router& r) {
       r.Unit(0, "scan");
       r.router.Take("KAV-1");
       r.router.TakeBack(0);
       r.Unit(0, "withdrawn");
       r.Unit(0, "scan");
     },
     "a=",
     {},
     {"nothing  a"},
     {},
     true},
    {"asked twice before the run answers: asked once",
     [](Router& r) {
       r.Unit(0, "scan");
       r.router.Take("KAV-1");
       r.router.TakeBack(0);
     },
     "a=",
     {},
     {},
     {"KAV-1", false},
     false},
    {"its writing has begun",
     [](Router& r) {
       r.Unit(0, "scan");
       r.router.Take("KAV-1");
       r.Starts(0, "KAV-1");
     },
     "",
     {},
     {"being written KAV-1 a"},
     {"KAV-1", false},
     false},
    {"the run began writing before it read the request",
     [](Router& r) {
       r.Unit(0, "scan");
       r.router.Take("KAV-1");
       r.router.TakeBack(0);
       r.Starts(0, "KAV-1");
     },
     "a=",
     {},
     {"being written KAV-1 a"},
     {"KAV-1", false},
     false},
    {"the run refused the serial before it read the request",
     [](Router& r) {
       r.Unit(0, "scan");
       r.router.Take("KAV-1");
       r.router.TakeBack(0);
       r.Unit(0, "refused");
     },
     "a=",
     {},
     {"nothing  a"},
     {},
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanTakeBack, ::testing::ValuesIn(TakeBackCases));

// A face that shows what a port holds as it shows the port's event finds the router free and
// the holding already changed.
TEST(ScanRouterTest, TheFaceSeesThePortsHoldingWithItsEvent) {
  Router r;
  std::vector<ScanHold> seen;
  r.face.seen = [&](std::size_t port) { seen.push_back(r.router.Holds(port)); };
  r.Unit(0, "scan");
  r.router.Take("KAV-1");
  r.router.TakeBack(0);
  r.Unit(0, "withdrawn");
  EXPECT_EQ(seen, (std::vector<ScanHold>{{}, {}}));
  EXPECT_EQ(r.Said(), (Lines{"given KAV-1 a", "taken back KAV-1 a"}));
}

// A run that began writing before it read the request to give the serial back says so by its
// start alone, which the router tells.
TEST(ScanRouterTest, ARunThatBeganWritingRefusesTheTakeBackByItsStart) {
  Router r;
  r.Unit(0, "scan");
  r.router.Take("KAV-1");
  r.router.TakeBack(0);
  r.Said();
  r.Starts(0, "KAV-1");
  EXPECT_EQ(r.Said(), (Lines{"being written KAV-1 a"}));
  EXPECT_EQ(r.router.Holds(0), (ScanHold{"KAV-1", false}));
}

}  // namespace
