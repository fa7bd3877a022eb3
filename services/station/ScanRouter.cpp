#include "services/station/ScanRouter.h"

#include <algorithm>
#include <cctype>
#include <variant>

#include "services/text/ShownText.h"
#include "services/units/UnitSerial.h"

namespace {

std::string Lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

void ScanRouter::Attach(Station& station) {
  const std::lock_guard lock(mutex_);
  station_ = &station;
}

void ScanRouter::Detach() {
  const std::lock_guard lock(mutex_);
  station_ = nullptr;
}

void ScanRouter::Take(const std::string& scan) {
  const std::lock_guard lock(mutex_);
  const std::string_view trimmed = TrimScan(scan);
  const std::size_t equals = trimmed.find('=');
  if (equals != std::string_view::npos) {
    const auto named = std::find(ports_.begin(), ports_.end(), trimmed.substr(0, equals));
    if (named != ports_.end()) {
      const auto port = static_cast<std::size_t>(named - ports_.begin());
      if (waiting_[port]) {
        waiting_[port] = false;
      } else {
        ++ahead_[port];
      }
      Give(port, std::string(trimmed.substr(equals + 1)));
      return;
    }
  }
  kept_.emplace_back(trimmed);
  Dispatch();
}

void ScanRouter::End() {
  const std::lock_guard lock(mutex_);
  ended_ = true;
  Dispatch();
}

void ScanRouter::Event(std::size_t port, const RunEvent& event, const std::string& plain) {
  face_.Event(port, event, plain);
  const std::lock_guard lock(mutex_);
  if (const auto* start = std::get_if<StartEvent>(&event)) {
    given_[port] = Lowercased(start->unitSerial);
    return;
  }
  if (const auto* result = std::get_if<ResultEvent>(&event)) {
    if (result->outcome != UpdateOutcome::Success) taken_.erase(given_[port]);
    given_[port].clear();
    return;
  }
  const auto* unit = std::get_if<UnitEvent>(&event);
  if (unit == nullptr) return;
  // The run refused the serial itself: it was never this port's unit.
  if (unit->state == "refused") taken_.erase(given_[port]);
  if (unit->state != "scan") return;
  if (ahead_[port] > 0) {
    --ahead_[port];
    return;
  }
  waiting_[port] = true;
  Dispatch();
}

void ScanRouter::Dispatch() {
  if (station_ == nullptr) return;
  for (std::size_t port = 0; port < ports_.size(); ++port) {
    // A serial that the port is not given leaves it waiting for the next.
    while (waiting_[port] && (!kept_.empty() || ended_)) {
      waiting_[port] = false;
      if (kept_.empty()) {
        station_->RequestStop(port);
        break;
      }
      const std::string serial = kept_.front();
      kept_.pop_front();
      Give(port, serial);
    }
  }
}

void ScanRouter::Give(std::size_t port, const std::string& serial) {
  if (station_ == nullptr) return;
  if (!again_ && !taken_.insert(Lowercased(serial)).second) {
    station_->Notice(ShownText(serial) + " is not given to " + ShownText(ports_[port]) +
                     ": it was given to another port of this station already; --again "
                     "updates it again on purpose");
    // The port still waits for a serial.
    if (ahead_[port] > 0) {
      --ahead_[port];
    } else {
      waiting_[port] = true;
    }
    return;
  }
  given_[port] = Lowercased(serial);
  station_->GiveUnit(port, serial);
  station_->Notice(ShownText(serial) + " for " + ShownText(ports_[port]));
}
