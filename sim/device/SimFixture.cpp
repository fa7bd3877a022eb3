/*
 * Puts one SimDevice after another behind a single port. Each call from the port first runs
 * Advance, which removes and places units up to `now`, and then goes to the unit that is on; with
 * none on, bytes are lost and nothing is sent. The unit's own events come back through
 * OnUnitEvent, which sets updatedAt_, and the wait for removal counts from that time.
 */
#include "sim/device/SimFixture.h"

namespace sim {

SimFixture::SimFixture(SimOptions unit, FixtureOptions fixture, std::uint64_t now)
    : unitOptions_(std::move(unit)), options_(fixture) {
  // The unit itself is placed by the first call that advances, so a handler set right after
  // construction still sees it placed.
  if (options_.units > 0) nextPlacementAt_ = now;
}

void SimFixture::SetEventHandler(std::function<void(const SimEvent&)> handler) {
  onEvent_ = std::move(handler);
}

void SimFixture::SetRemovalHandler(std::function<void(std::uint32_t, const SimDevice&)> handler) {
  onRemoval_ = std::move(handler);
}

void SimFixture::Receive(std::uint64_t now, std::span<const std::uint8_t> bytes,
                         std::uint32_t hostBaud) {
  Advance(now);
  if (unit_) unit_->Receive(now, bytes, hostBaud);
}

void SimFixture::Break(std::uint64_t now, bool on) {
  Advance(now);
  breakOn_ = on;
  if (unit_) unit_->Break(now, on);
}

std::optional<std::uint64_t> SimFixture::NextSendTime(std::uint64_t now) {
  Advance(now);
  return unit_ ? unit_->NextSendTime(now) : std::nullopt;
}

void SimFixture::TakeSent(std::uint64_t now, std::vector<testsupport::SentByte>& out,
                          std::uint32_t hostBaud) {
  Advance(now);
  if (unit_) unit_->TakeSent(now, out, hostBaud);
}

void SimFixture::RemoveNow(std::uint64_t now, const char* reason) {
  Advance(now);
  if (unit_) Remove(now, reason);
}

std::optional<std::uint64_t> SimFixture::NextChangeTime(std::uint64_t now) {
  Advance(now);
  if (unit_ && updatedAt_ && options_.removeAfterMs) {
    return *updatedAt_ + std::uint64_t{*options_.removeAfterMs} * testsupport::MicrosPerMilli;
  }
  return nextPlacementAt_;
}

// Changes happen in the order of their times, each at its own time, however late the
// call that finds them due.
void SimFixture::Advance(std::uint64_t now) {
  // With removal after 1500 ms and 2000 ms of absence, a unit updated at 10 s and a next call at
  // 14 s give a removal at 11.5 s and a new unit at 13.5 s, both in this loop.
  for (;;) {
    // The unit's own restarts are due too; asking for its next byte brings it up to now.
    if (unit_) unit_->NextSendTime(now);
    if (unit_ && updatedAt_ && options_.removeAfterMs) {
      const std::uint64_t at =
          *updatedAt_ + std::uint64_t{*options_.removeAfterMs} * testsupport::MicrosPerMilli;
      if (at > now) return;
      Remove(at, "updated");
    } else if (!unit_ && nextPlacementAt_ && *nextPlacementAt_ <= now) {
      Place(*nextPlacementAt_);
    } else {
      return;
    }
  }
}

void SimFixture::Place(std::uint64_t at) {
  nextPlacementAt_.reset();
  ++number_;
  written_ = false;
  updatedAt_.reset();
  unit_ = std::make_unique<SimDevice>(unitOptions_);
  unit_->SetEventHandler([this](const SimEvent& event) { OnUnitEvent(event); });
  Emit(at, SimEventKind::UnitPlaced, nullptr);
  // A break that began on an empty fixture or on an earlier unit holds for the new one too.
  if (breakOn_) unit_->Break(at, true);
}

void SimFixture::Remove(std::uint64_t at, const char* reason) {
  // The handler gets a reference to a unit that is destroyed on the next line, so it must not keep
  // it.
  if (onRemoval_) onRemoval_(number_, *unit_);
  unit_.reset();
  updatedAt_.reset();
  Emit(at, SimEventKind::UnitRemoved, reason);
  if (number_ < options_.units) {
    nextPlacementAt_ = at + std::uint64_t{options_.absentMs} * testsupport::MicrosPerMilli;
  }
}

void SimFixture::OnUnitEvent(const SimEvent& event) {
  if (event.kind == SimEventKind::FlashWrite) {
    written_ = true;
    // Another write cancels a pending removal until the application starts again.
    updatedAt_.reset();
  } else if (event.kind == SimEventKind::Restart && event.text == "application" && written_) {
    updatedAt_ = event.at;
  }
  if (onEvent_) onEvent_(event);
}

void SimFixture::Emit(std::uint64_t at, SimEventKind kind, const char* text) {
  if (onEvent_) onEvent_(SimEvent{at, kind, text ? text : "", number_});
}

}  // namespace sim
