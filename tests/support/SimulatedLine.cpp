/*
 * Sets up and takes down a worker test: global state reset, a fake port with a simulated device as
 * its peer, a main-thread queue and a recording form. A test loads an image, opens the port and
 * runs a worker while its own thread serves the synchronized calls. Afterwards the query helpers
 * work out their answers from the calls the port recorded.
 */
#include "tests/support/SimulatedLine.h"

#include "core/serial/ComPort.h"
#include "core/update/CommState.h"
#include "core/update/FirmwareImage.h"
#include "core/update/MainState.h"

void RecordingForm::SetProgressCaption(const std::string& text) {
  statuses.push_back(text);
  if (onStatus) onStatus(text);
}

void RecordingForm::SetProgressPosition(std::int32_t percent) { progress.push_back(percent); }

SimulatedLineTest::SimulatedLineTest() {
  ResetCommState();
  ResetMainState();
  ResetComState();
  UseDevice({});
  os::InstallPlatform(&port);
  InstallMainThread(&mainThread);
  Form_Main = &form;
}

// The worker goes first, while the form, queue and port are still installed; the globals are
// cleared before the members they point at are destroyed.
SimulatedLineTest::~SimulatedLineTest() {
  CommThread.reset();
  Form_Main = nullptr;
  InstallMainThread(nullptr);
  os::InstallPlatform(nullptr);
  ResetComState();
}

sim::SimDevice& SimulatedLineTest::UseDevice(const sim::SimOptions& options) {
  device_.emplace(options);
  port.AttachPeer(&*device_);
  return *device_;
}

// A failed ASSERT leaves this helper but not the test that called it.
void SimulatedLineTest::LoadImage(const ImageFileLayout& layout) {
  const std::string path = dir.File("image.kav");
  ASSERT_TRUE(WriteBytes(path, MakeImageFile(layout)));
  ASSERT_TRUE(LoadFirmwareImage(path));
}

void SimulatedLineTest::OpenPort() {
  ASSERT_TRUE(ComOpen("\\\\.\\COM1"));
  port.ClearCalls();
}

void SimulatedLineTest::Serve(const TComm& worker) {
  ASSERT_TRUE(mainThread.RunUntil([&] { return worker.Finished(); }, std::chrono::seconds(60)))
      << "the worker did not end";
}

std::vector<std::vector<std::uint8_t>> SimulatedLineTest::Writes() const {
  std::vector<std::vector<std::uint8_t>> writes;
  for (const testsupport::PortCall& call : port.Calls()) {
    if (call.kind == testsupport::PortCallKind::Write) writes.push_back(call.bytes);
  }
  return writes;
}

std::string SimulatedLineTest::Wire() const {
  std::string wire;
  // Writes are joined without a separator, so OnWire also finds text split across two of them.
  for (const auto& write : Writes()) wire.append(write.begin(), write.end());
  return wire;
}

std::size_t SimulatedLineTest::OnWire(const std::string& text) const {
  const std::string wire = Wire();
  std::size_t n = 0;
  // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
  for (std::size_t at = wire.find(text); at != std::string::npos; at = wire.find(text, at + 1)) ++n;
  return n;
}

std::size_t SimulatedLineTest::Count(testsupport::PortCallKind kind) const {
  std::size_t n = 0;
  for (const testsupport::PortCall& call : port.Calls()) n += call.kind == kind;
  return n;
}

std::size_t SimulatedLineTest::SleepsOf(std::uint32_t ms) const {
  std::size_t n = 0;
  for (const testsupport::PortCall& call : port.Calls()) {
    n += call.kind == testsupport::PortCallKind::Sleep && call.asked == ms;
  }
  return n;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
