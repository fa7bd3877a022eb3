#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "sim/device/SimDevice.h"
#include "sim/doubles/FakePeer.h"

// A bench fixture that units are put on one after another, each a fresh SimDevice made
// from the same options. A unit counts as updated once its application has started again
// after blocks were written to its flash; some time after that it is taken away, the
// fixture stays empty for a while (nothing heard, nothing sent), and the next unit is put
// on. After the last unit has gone the fixture stays empty. Units are numbered from 1.
namespace sim {

struct FixtureOptions {
  std::uint32_t units = 1;
  // From an updated unit's restart to its removal; nullopt: an updated unit stays.
  std::optional<std::uint32_t> removeAfterMs = 1500;
  std::uint32_t absentMs = 2000;
};

class SimFixture : public testsupport::FakePeer {
 public:
  // The first unit is put on at `now`.
  SimFixture(SimOptions unit, FixtureOptions fixture, std::uint64_t now);

  void Receive(std::uint64_t now, std::span<const std::uint8_t> bytes,
               std::uint32_t hostBaud) override;
  void Break(std::uint64_t now, bool on) override;
  std::optional<std::uint64_t> NextSendTime(std::uint64_t now) override;
  void TakeSent(std::uint64_t now, std::vector<testsupport::SentByte>& out,
                std::uint32_t hostBaud) override;

  // The units' events and the fixture's own (unit placed, unit removed).
  void SetEventHandler(std::function<void(const SimEvent&)> handler);
  // Called with a unit's number just before it is taken away.
  void SetRemovalHandler(std::function<void(std::uint32_t, const SimDevice&)> handler);

  // Carries out what is due by `now`: placements, the units' restarts, removals.
  void Advance(std::uint64_t now);
  // Takes the unit on the fixture away at `now`, if there is one.
  void RemoveNow(std::uint64_t now, const char* reason);
  // When the fixture changes next by itself (a removal or a new unit); nullopt when it
  // waits for nothing.
  std::optional<std::uint64_t> NextChangeTime(std::uint64_t now);

  // The unit on the fixture, or null while it is empty.
  const SimDevice* Unit() const { return unit_.get(); }
  std::uint32_t UnitNumber() const { return number_; }

 private:
  void Place(std::uint64_t at);
  void Remove(std::uint64_t at, const char* reason);
  void OnUnitEvent(const SimEvent& event);
  void Emit(std::uint64_t at, SimEventKind kind, const char* text);

  SimOptions unitOptions_;
  FixtureOptions options_;
  std::function<void(const SimEvent&)> onEvent_;
  std::function<void(std::uint32_t, const SimDevice&)> onRemoval_;

  std::unique_ptr<SimDevice> unit_;
  std::uint32_t number_ = 0;  // of the unit on the fixture, or of the last one
  bool written_ = false;      // the unit on the fixture had a block written
  std::optional<std::uint64_t> updatedAt_;
  std::optional<std::uint64_t> nextPlacementAt_;
  bool breakOn_ = false;
};

}  // namespace sim
