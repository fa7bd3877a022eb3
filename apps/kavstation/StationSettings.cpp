#include "apps/kavstation/StationSettings.h"

#include <filesystem>
#include <fstream>

#include "platform/host/Files.h"
#include "services/recording/Recording.h"
#include "services/text/Catalog.h"

namespace {

// One "key=value" line per setting: a value that holds a line break cannot be kept.
bool Keepable(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

// Far more than the image's path and sixteen ports' names.
constexpr std::uintmax_t MaxSettingsSize = 64 * 1024;

// Refused when `path` names something that is there but is no regular file.
Result<> CheckNotOther(const std::filesystem::path& path, const std::string& file) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return {};
  return Refused(Message("{1}: not a regular file", {file}));
}

}  // namespace

std::string StationSettingsFile() { return InDataFolder("kavstation.conf"); }

Result<StationChoice> LoadStationChoice(const std::string& file) {
  const std::filesystem::path path = host::PathOfUtf8(file);
  StationChoice choice;
  std::error_code error;
  if (!std::filesystem::exists(path, error) && !error) return choice;
  if (Result<> regular = CheckNotOther(path, file); !regular) return regular.WhyNot();
  if (std::filesystem::file_size(path, error) > MaxSettingsSize && !error) {
    return Refused(Message("{1}: larger than any choice ({2} bytes at most)",
                           {file, std::to_string(MaxSettingsSize)}));
  }
  std::ifstream in(path);
  if (!in) return Refused(Message("{1}: cannot be read", {file}));
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (key == "image") choice.image = std::move(value);
    if (key == "port" && !value.empty()) choice.ports.push_back(std::move(value));
    if (key == "continuous") choice.continuous = value == "yes";
    if (key == "unticked" && !value.empty()) choice.unticked.push_back(std::move(value));
  }
  if (in.bad()) return Refused(Message("{1}: cannot be read", {file}));
  return choice;
}

Result<> SaveStationChoice(const std::string& file, const StationChoice& choice) {
  const std::filesystem::path path = host::PathOfUtf8(file);
  if (Result<> regular = CheckNotOther(path, file); !regular) return regular;
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) return Refused(file + ": " + error.message());
  std::ofstream out(path, std::ios::trunc);
  if (Keepable(choice.image)) out << "image=" << choice.image << "\n";
  for (const std::string& port : choice.ports) {
    if (Keepable(port)) out << "port=" << port << "\n";
  }
  out << "continuous=" << (choice.continuous ? "yes" : "no") << "\n";
  for (const std::string& port : choice.unticked) {
    if (Keepable(port)) out << "unticked=" << port << "\n";
  }
  if (!out.flush()) return Refused(Message("{1}: cannot be written", {file}));
  return {};
}
