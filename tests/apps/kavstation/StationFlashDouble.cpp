// kavflash as a station's window needs it in its tests: `flash --station-child --port PORT
// [--continuous] IMAGE`, acting out a unit by the port's name: "good..." updates it,
// "bad..." fails, "hold..." writes until it is cancelled, "fixture..." (with --continuous)
// updates one unit, sees it taken away and its adapter pulled, and waits to be stopped;
// "stay..." (with --continuous) writes until its unit is cancelled, then waits for the unit to
// be taken away until it is stopped again; "gone..." starts writing and ends with exit code 3,
// telling no outcome; "scan..." asks for its unit's serial and updates the unit it is given,
// or is cancelled, and refuses a serial "SEEN-..." as updated before unless --again; "place..."
// (with --continuous) asks for a serial and waits for its unit, which never comes, gives the
// serial back on "withdraw" and asks again, until it is stopped; "scanhold..." asks for a
// serial and writes its unit until it is cancelled, whatever else it is sent.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/Console.h"
#include "services/runs/ExitCodes.h"

namespace {

void Say(const std::string& line) { std::cout << line << std::endl; }

constexpr char ScanAsked[] =
    R"({"event":"unit","state":"scan","text":"ラベルを読み取ってください"})";

std::string Result(const std::string& outcome, const std::string& error,
                   const std::string& version) {
  return R"({"event":"result","outcome":")" + outcome + R"(","error":")" + error +
         R"(","reason":"","versionBefore":"KAV60 V1.00","version":")" + version +
         R"(","model":"KAV60","blocks":4,"retries":{"probeTries":1,"blocksResent":0,)"
         R"("missedAcks":{"erase":0,"restart":0,"setSpeed":0,"writeBuffer":0,"writeFlash":0}}})";
}

// Reads the station's input until a "cancel" line or its end.
void WaitForCancel() {
  for (std::string line; std::getline(std::cin, line) && line != "cancel";) {
  }
}

void Unit(const std::string& port) {
  Say(R"({"event":"start","device":")" + port + R"("})");
  Say(R"({"event":"status","text":"KAV60を検出中です...","model":"KAV60"})");
  Say(R"({"event":"progress","percent":0})");
  Say(R"({"event":"progress","percent":100})");
  Say(Result("success", "", "KAV60 V2.00"));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = host::ProgramArguments(argc, argv);
  std::string port;
  bool continuous = false;
  bool again = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--port" && i + 1 < arguments.size()) port = arguments[++i];
    if (arguments[i] == "--continuous") continuous = true;
    if (arguments[i] == "--again") again = true;
  }
  const std::string name = std::filesystem::path(port).filename().string();
  const bool flashChild =
      arguments.size() > 2 && arguments[1] == "flash" && arguments[2] == "--station-child";
  if (!flashChild || !std::filesystem::is_regular_file(arguments.back())) {
    Say(Result("failed", "not a station's run with its image", ""));
    return ExitFailed;
  }
  if (name.starts_with("good")) {
    Unit(port);
    return ExitSuccess;
  }
  if (name.starts_with("hold")) {
    Say(R"({"event":"start","device":")" + port + R"("})");
    Say(R"({"event":"status","text":"ファームウェアを書き込み中です","model":"KAV60"})");
    Say(R"({"event":"progress","percent":10})");
    WaitForCancel();
    Say(Result("cancelled", "", ""));
    return ExitCancelled;
  }
  if (name.starts_with("stay") && continuous) {
    Say(R"({"event":"start","device":")" + port + R"("})");
    Say(R"({"event":"status","text":"ファームウェアを書き込み中です","model":"KAV60"})");
    Say(R"({"event":"progress","percent":10})");
    WaitForCancel();
    Say(Result("cancelled", "", ""));
    Say(R"({"event":"unit","state":"removal","text":"KAVを取り外してください"})");
    WaitForCancel();
    Say(R"({"event":"summary","succeeded":0,"failed":0,"cancelled":1})");
    return ExitCancelled;
  }
  if (name.starts_with("place") && continuous) {
    for (std::string line;;) {
      Say(ScanAsked);
      if (!std::getline(std::cin, line) || !line.starts_with("unit ")) break;
      Say(R"({"event":"unit","state":"waiting","text":"次のKAVを待っています"})");
      const std::string serial = line.substr(5);
      if (!std::getline(std::cin, line) || line != "withdraw") break;
      Say(R"({"event":"unit","state":"withdrawn","text":"取り消されました: )" + serial + R"("})");
    }
    Say(R"({"event":"summary","succeeded":0,"failed":0,"cancelled":0})");
    return ExitCancelled;
  }
  if (name.starts_with("scanhold")) {
    Say(ScanAsked);
    std::string line;
    if (!std::getline(std::cin, line) || !line.starts_with("unit ")) return ExitCancelled;
    Say(R"({"event":"start","device":")" + port + R"(","unitSerial":")" + line.substr(5) + R"("})");
    Say(R"({"event":"status","text":"ファームウェアを書き込み中です","model":"KAV60"})");
    Say(R"({"event":"progress","percent":10})");
    WaitForCancel();
    Say(Result("cancelled", "", ""));
    return ExitCancelled;
  }
  if (name.starts_with("scan")) {
    std::string line;
    for (;;) {
      Say(ScanAsked);
      if (!std::getline(std::cin, line) || !line.starts_with("unit ")) {
        Say(Result("cancelled", "", ""));
        return ExitCancelled;
      }
      if (again || !line.starts_with("unit SEEN-")) break;
      // As kavflash refuses a unit its records show updated.
      Say(R"({"event":"unit","state":"refused","text":")" + line.substr(5) +
          R"( already updated at 2027-01-03 08:12:40 on bench-3; --again updates it again on purpose"})");
    }
    Say(R"({"event":"start","device":")" + port + R"(","unitSerial":")" + line.substr(5) + R"("})");
    Say(R"({"event":"status","text":"ファームウェアを書き込み中です","model":"KAV60"})");
    Say(R"({"event":"progress","percent":100})");
    Say(Result("success", "", "KAV60 V2.00"));
    return ExitSuccess;
  }
  if (name.starts_with("gone")) {
    Say(R"({"event":"start","device":")" + port + R"("})");
    Say(R"({"event":"progress","percent":10})");
    return 3;
  }
  if (name.starts_with("fixture") && continuous) {
    Say(R"({"event":"unit","state":"waiting","text":"次のKAVを待っています"})");
    Unit(port);
    Say(R"({"event":"unit","state":"removal","text":"KAVを取り外してください"})");
    Say(R"({"event":"unit","state":"problem","text":"the serial adapter was disconnected"})");
    WaitForCancel();
    Say(R"({"event":"summary","succeeded":1,"failed":0,"cancelled":0})");
    return ExitSuccess;
  }
  Say(R"({"event":"start","device":")" + port + R"("})");
  Say(Result("failed", "KAVの検出に失敗しました", ""));
  return ExitFailed;
}
