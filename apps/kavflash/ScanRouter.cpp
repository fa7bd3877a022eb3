/*
 * Matches scanned serials with the ports of a station that wait for one. Scans come in through
 * Take and requests through Event, in either order: an unnamed scan waits in kept_, a port in
 * waiting_, and Dispatch pairs them. These calls share their state under mutex_, which Dispatch
 * and Give expect their caller to hold.
 */
#include "apps/kavflash/ScanRouter.h"

#include <algorithm>
#include <variant>

#include "services/text/ShownText.h"
#include "services/units/UnitSerial.h"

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
  // PORT=SERIAL goes to that port past the queue. If the text before the first '=' is no port's
  // name, the whole scan is kept as a serial.
  if (equals != std::string_view::npos) {
    const auto named = std::find(ports_.begin(), ports_.end(), trimmed.substr(0, equals));
    if (named != ports_.end()) {
      const auto port = static_cast<std::size_t>(named - ports_.begin());
      if (waiting_[port]) {
        waiting_[port] = false;
      } else {
        // The port has not asked yet; its next "scan" event uses up this count instead of waiting
        // for a second serial.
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
  const auto* unit = std::get_if<UnitEvent>(&event);
  if (unit == nullptr || unit->state != "scan") return;
  const std::lock_guard lock(mutex_);
  if (ahead_[port] > 0) {
    --ahead_[port];
    return;
  }
  waiting_[port] = true;
  Dispatch();
}

void ScanRouter::Dispatch() {
  if (station_ == nullptr) return;
  // Lower ports go first: with ports 0 and 2 waiting and one scan kept, port 0 gets it. After the
  // end of input, waiting ports are stopped only once no scan is left.
  for (std::size_t port = 0; port < ports_.size(); ++port) {
    if (!waiting_[port]) continue;
    if (!kept_.empty()) {
      waiting_[port] = false;
      Give(port, kept_.front());
      kept_.pop_front();
    } else if (ended_) {
      waiting_[port] = false;
      station_->RequestStop(port);
    }
  }
}

void ScanRouter::Give(std::size_t port, const std::string& serial) {
  if (station_ == nullptr) return;
  station_->GiveUnit(port, serial);
  station_->Notice(ShownText(serial) + " for " + ShownText(ports_[port]));
}
