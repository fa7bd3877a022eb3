// What a station checks before any port's run starts, in order, and what it hands on.

#include "services/station/StationPreparation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/ChildProcess.h"
#include "services/runs/ExitCodes.h"
#include "services/store/Sha256.h"
#include "tests/support/TempDir.h"
#include "tools/ImageWriter.h"

namespace {

// A good image, a stand-in for kavflash (this program) and a folder for records and traces.
struct Bench {
  // Puts the good image on disk. The members are set before this body runs, so both the path and
  // the bytes are ready.
  Bench() { WriteBytes(image, bytes); }
  // A request that passes every step, for a test to spoil in one place. The port paths the tests
  // use need not exist for that.
  StationRequest Request(std::vector<std::string> ports) {
    StationRequest request;
    request.ports = std::move(ports);
    request.image = image;
    request.records = StationRequest::Records{dir.File("units.sqlite"), false};
    // The running test program serves as the flasher because it is sure to exist; preparing a
    // station does not need it to be the real one.
    request.flasher = host::CurrentProgramPath();
    // Reports no adapters at all, so a port named by serial number is never found, whatever is
    // plugged into the machine running the tests.
    request.present = [] { return std::vector<host::SerialPortInfo>{}; };
    return request;
  }
  // Must stay the first member: members are initialised in the order they are declared, and the
  // image path is made from this folder.
  TempDir dir;
  const std::string image = dir.File("image.kav");
  const std::vector<std::uint8_t> bytes = MakeImageFile(NormalImage("60", 2048));
};

// One way to spoil a good request, with the refusal it must lead to. Since arrange also gets the
// bench, it can change files as well as the request.
struct Refusal {
  const char* what;
  std::function<void(Bench&, StationRequest&)> arrange;
  StartStep step;
  const char* reason;  // how the reason starts
  int exitCode;
};

const Refusal Refusals[] = {
    {"a port given twice",
     [](Bench& bench, StationRequest& request) {
       // The same path twice; the reason then begins with the one port concerned.
       request.ports = {bench.dir.File("a"), bench.dir.File("a")};
     },
     StartStep::Ports, "port ", ExitUsage},
    {"an adapter that is not there, without a fixture",
     [](Bench&, StationRequest& request) {
       // Two different serials, so that the refusal is for a missing adapter and not for a port
       // given twice. The reason names the first of them.
       request.ports = {"serial=NOPE", "serial=NONE"};
     },
     StartStep::Ports, "port serial=NOPE: ", ExitUsage},
    {"two ports whose traces would be one file",
     [](Bench& bench, StationRequest& request) {
       std::filesystem::create_directory(bench.dir.File("other"));
       // Two different ports whose paths end in the same name, which is what makes their trace
       // files clash.
       request.ports = {bench.dir.File("ttyS0"), bench.dir.File("other/ttyS0")};
       request.trace = bench.dir.File("bench.trace");
     },
     StartStep::Ports, "ports ", ExitUsage},
    {"no image", [](Bench&, StationRequest& request) { request.image.clear(); }, StartStep::Image,
     "no file", ExitImageRefused},
    {"a broken image",
     [](Bench& bench, StationRequest&) {
       // The request keeps its path; only the file behind it is overwritten, so the refusal comes
       // from reading the content.
       WriteBytes(bench.image, {'n', 'o'});
     },
     StartStep::Image, "", ExitImageRefused},
    {"a trace that cannot be written",
     [](Bench& bench, StationRequest& request) {
       // The folder "missing" is never created, so no file can be opened in it.
       request.trace = bench.dir.File("missing/bench.trace");
     },
     StartStep::Trace, "", ExitUsage},
    {"no kavflash",
     [](Bench& bench, StationRequest& request) { request.flasher = bench.dir.File("kavflash"); },
     StartStep::Flasher, "", ExitFailed},
    {"a record that cannot be opened",
     [](Bench& bench, StationRequest& request) {
       // Gives the folder itself as the record file, which cannot be opened as a database.
       request.records = StationRequest::Records{bench.dir.Path().string(), false};
     },
     StartStep::Records, "", ExitRecords},
};

TEST(StationPreparationTest, EachStepRefusesWithItsReasonAndExitCode) {
  for (const Refusal& c : Refusals) {
    SCOPED_TRACE(c.what);
    // A new bench for each case, so no file left by one refusal can affect the next.
    Bench bench;
    StationRequest request = bench.Request({bench.dir.File("a"), bench.dir.File("b")});
    c.arrange(bench, request);
    const Result<PreparedStation, StartRefusal> prepared = PrepareStation(request);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.WhyNot().step, c.step);
    EXPECT_EQ(prepared.WhyNot().exitCode, c.exitCode);
    // rfind with position 0 matches only at the start. An empty expected reason matches any text,
    // which is why the next check asks for one that is not empty.
    EXPECT_EQ(prepared.Reason().rfind(c.reason, 0), 0u) << prepared.Reason();
    EXPECT_FALSE(prepared.Reason().empty());
    // A refused start makes no record file.
    EXPECT_FALSE(std::filesystem::exists(bench.dir.File("units.sqlite")));
  }
}

// Ports are checked before the image: a script that gets both wrong hears of its ports.
TEST(StationPreparationTest, PortsAreCheckedFirst) {
  Bench bench;
  // Both the ports and the image are wrong here, so the step reported shows which was looked at
  // first.
  StationRequest request = bench.Request({bench.dir.File("a"), bench.dir.File("a")});
  request.image.clear();
  EXPECT_EQ(PrepareStation(request).WhyNot().step, StartStep::Ports);
}

// On a fixture an adapter may be plugged in later: its run says so on its own port.
TEST(StationPreparationTest, AFixturesAdapterMayCome) {
  Bench bench;
  StationRequest request = bench.Request({"serial=NOPE", "serial=NONE"});
  // The same two absent adapters are refused in the table above; this flag alone makes them
  // acceptable.
  request.continuous = true;
  EXPECT_TRUE(PrepareStation(request));
}

TEST(StationPreparationTest, HandsOnTheImageAsItWasChecked) {
  Bench bench;
  const std::vector<std::string> ports = {bench.dir.File("a"), bench.dir.File("b")};
  // Not const, unlike the other results here, as the station inside is used further below.
  Result<PreparedStation, StartRefusal> prepared = PrepareStation(bench.Request(ports));
  ASSERT_TRUE(prepared) << prepared.Reason();
  // What the file holds later is not what the ports' runs get.
  WriteBytes(bench.image, MakeImageFile(NormalImage("61", 4096)));
  // The file now holds a KAV61 image of 4096 bytes. Had the station kept only the path, the ports
  // could be given an image that was never checked.
  const CheckedImage& image = prepared->Image();
  EXPECT_EQ(image.bytes, bench.bytes);
  EXPECT_EQ(image.sha256, Sha256Hex(bench.bytes.data(), bench.bytes.size()));
  EXPECT_EQ(image.modelName, "KAV60");
  // The length asked of NormalImage, as the image itself states it.
  EXPECT_EQ(image.length, 2048u);
  EXPECT_EQ(image.file, bench.image);
  EXPECT_EQ(prepared->Ports(), ports);
  ASSERT_EQ(prepared->Board().Ports().size(), 2u);
  // The board has the ports in the order of the request, so an index means the same port in both.
  EXPECT_EQ(prepared->Board().Ports()[1].name, ports[1]);
}

TEST(StationPreparationTest, WithoutRecordsNoStoreIsOpened) {
  Bench bench;
  StationRequest request = bench.Request({bench.dir.File("a"), bench.dir.File("b")});
  // Without records the store step is left out altogether, so not even an empty file appears.
  request.records.reset();
  EXPECT_TRUE(PrepareStation(request));
  EXPECT_FALSE(std::filesystem::exists(bench.dir.File("units.sqlite")));
}

}  // namespace
