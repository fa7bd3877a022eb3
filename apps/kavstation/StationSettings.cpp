#include "apps/kavstation/StationSettings.h"

#include <filesystem>
#include <fstream>

#include "platform/host/Files.h"
#include "services/recording/Recording.h"

namespace {

// One "key=value" line per setting: a value that holds a line break cannot be kept.
bool Keepable(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

}  // namespace

std::string StationSettingsFile() { return InDataFolder("kavstation.conf"); }

StationChoice LoadStationChoice(const std::string& file) {
  StationChoice choice;
  std::ifstream in(host::PathOfUtf8(file));
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (key == "image") choice.image = std::move(value);
    if (key == "port" && !value.empty()) choice.ports.push_back(std::move(value));
    if (key == "continuous") choice.continuous = value == "yes";
  }
  return choice;
}

std::string SaveStationChoice(const std::string& file, const StationChoice& choice) {
  const std::filesystem::path path = host::PathOfUtf8(file);
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) return file + ": " + error.message();
  std::ofstream out(path, std::ios::trunc);
  if (Keepable(choice.image)) out << "image=" << choice.image << "\n";
  for (const std::string& port : choice.ports) {
    if (Keepable(port)) out << "port=" << port << "\n";
  }
  out << "continuous=" << (choice.continuous ? "yes" : "no") << "\n";
  if (!out.flush()) return file + ": cannot be written";
  return {};
}
