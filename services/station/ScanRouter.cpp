#include "services/station/ScanRouter.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <variant>

#include "services/units/UnitSerial.h"

namespace {

std::string Lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

ScanRouter::ScanRouter(StationFace& face, std::vector<std::string> ports, bool again,
                       ScanWords words)
    : face_(face),
      names_(std::move(ports)),
      again_(again),
      words_(std::move(words)),
      ports_(names_.size()) {}

void ScanRouter::Attach(ScanOutlet& station) {
  const std::lock_guard attached(attached_);
  const std::lock_guard lock(mutex_);
  station_ = &station;
}

void ScanRouter::Detach() {
  const std::lock_guard attached(attached_);
  const std::lock_guard lock(mutex_);
  station_ = nullptr;
}

void ScanRouter::Take(const std::string& scan) {
  const std::lock_guard attached(attached_);
  {
    const std::lock_guard lock(mutex_);
    const std::string_view trimmed = TrimScan(scan);
    const std::size_t equals = trimmed.find('=');
    const auto named = equals == std::string_view::npos
                           ? names_.end()
                           : std::find(names_.begin(), names_.end(), trimmed.substr(0, equals));
    if (named != names_.end()) {
      const auto port = static_cast<std::size_t>(named - names_.begin());
      const std::string serial(trimmed.substr(equals + 1));
      if (serial.empty()) {
        TakeBackLocked(port);
      } else if (station_ != nullptr && Claim(serial, port)) {
        if (ports_[port].waiting) {
          ports_[port].waiting = false;
          Give(port, serial);
        } else {
          ports_[port].ahead.push_back(serial);
          Say(ScanSaid::Given, serial, names_[port]);
        }
      }
    } else if (trimmed == "=") {
      if (kept_.empty()) {
        Say(ScanSaid::NothingToTakeBack, "", "");
      } else {
        Say(ScanSaid::TakenBack, kept_.back(), "");
        kept_.pop_back();
      }
    } else {
      kept_.emplace_back(trimmed);
      Dispatch();
    }
  }
  SaySaid();
}

void ScanRouter::TakeBack(std::size_t port) {
  const std::lock_guard attached(attached_);
  {
    const std::lock_guard lock(mutex_);
    if (port < ports_.size()) TakeBackLocked(port);
  }
  SaySaid();
}

void ScanRouter::TakeBackLocked(std::size_t index) {
  Port& port = ports_[index];
  if (!port.ahead.empty()) {
    Free(port.ahead.back());
    Say(ScanSaid::TakenBack, port.ahead.back(), names_[index]);
    port.ahead.pop_back();
    return;
  }
  if (port.given.empty()) {
    Say(ScanSaid::NothingToTakeBack, "", names_[index]);
    return;
  }
  if (port.writing) {
    Say(ScanSaid::BeingWritten, port.given, names_[index]);
    return;
  }
  // The run answers: "withdrawn", or the start of the unit's writing.
  if (port.withdrawing || station_ == nullptr) return;
  port.withdrawing = true;
  station_->Withdraw(index);
}

void ScanRouter::End() {
  const std::lock_guard attached(attached_);
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    Dispatch();
  }
  SaySaid();
}

ScanHold ScanRouter::Holds(std::size_t index) {
  const std::lock_guard lock(mutex_);
  const Port& port = ports_.at(index);
  if (!port.ahead.empty()) return {port.ahead.back(), true};
  return {port.given, !port.given.empty() && !port.writing && !port.withdrawing};
}

void ScanRouter::Event(std::size_t index, const RunEvent& event, const std::string& plain) {
  {
    const std::lock_guard attached(attached_);
    {
      const std::lock_guard lock(mutex_);
      Port& port = ports_[index];
      if (const auto* start = std::get_if<StartEvent>(&event)) {
        port.given = start->unitSerial;
        port.writing = true;
        // The run began writing before it read the request to take the serial back.
        if (std::exchange(port.withdrawing, false)) {
          Say(ScanSaid::BeingWritten, port.given, names_[index]);
        }
      } else if (const auto* result = std::get_if<ResultEvent>(&event)) {
        if (result->outcome != UpdateOutcome::Success) Free(port.given);
        port.given.clear();
        port.writing = false;
      } else if (const auto* unit = std::get_if<UnitEvent>(&event)) {
        if (unit->state == "withdrawn" && !port.given.empty()) {
          Free(port.given);
          Say(ScanSaid::TakenBack, port.given, names_[index]);
          port.given.clear();
          port.withdrawing = false;
        } else if (unit->state == "refused" || unit->state == "scan") {
          // The run refused the serial itself, or went on without it: it was never this
          // port's unit.
          Free(port.given);
          port.given.clear();
          port.withdrawing = false;
        }
        if (unit->state == "scan") {
          if (!port.ahead.empty()) {
            // Said when it was named.
            Hand(index, port.ahead.front());
            port.ahead.pop_front();
          } else {
            port.waiting = true;
            Dispatch();
          }
        }
      }
    }
    SaySaid();
  }
  // After the port's holding has changed, for a face that shows it.
  face_.Event(index, event, plain);
}

void ScanRouter::Dispatch() {
  if (station_ == nullptr) return;
  for (std::size_t index = 0; index < ports_.size(); ++index) {
    Port& port = ports_[index];
    // A serial that the port is not given leaves it waiting for the next.
    while (port.waiting && (!kept_.empty() || ended_)) {
      if (kept_.empty()) {
        port.waiting = false;
        station_->RequestStop(index);
        break;
      }
      const std::string serial = kept_.front();
      kept_.pop_front();
      if (!Claim(serial, index)) continue;
      port.waiting = false;
      Give(index, serial);
    }
  }
}

bool ScanRouter::Claim(const std::string& serial, std::size_t port) {
  if (again_ || taken_.insert(Lowercased(serial)).second) return true;
  Say(ScanSaid::GivenElsewhere, serial, names_[port]);
  return false;
}

void ScanRouter::Give(std::size_t index, const std::string& serial) {
  Hand(index, serial);
  Say(ScanSaid::Given, serial, names_[index]);
}

void ScanRouter::Hand(std::size_t index, const std::string& serial) {
  ports_[index].given = serial;
  ports_[index].writing = false;
  if (station_ != nullptr) station_->GiveUnit(index, serial);
}

void ScanRouter::Free(const std::string& serial) {
  if (!serial.empty()) taken_.erase(Lowercased(serial));
}

void ScanRouter::Say(ScanSaid said, const std::string& serial, const std::string& port) {
  said_.push_back(words_(said, serial, port));
}

void ScanRouter::SaySaid() {
  std::vector<std::string> said;
  {
    const std::lock_guard lock(mutex_);
    said.swap(said_);
  }
  if (station_ == nullptr) return;
  for (const std::string& text : said) station_->Notice(text);
}
