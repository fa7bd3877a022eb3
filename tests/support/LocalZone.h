#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

// Runs with TZ set to a zone of the test's, and puts the process's own back after.
class LocalZoneTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override { SetZone(saved_); }

  // A zone of the tz database. Not on Windows, whose C library does not read their names.
  static void UseZone(const std::string& zone) {
    ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/" + zone))
        << zone << ": the tz database (Debian's tzdata) is needed";
    SetZone(zone);
  }

  // A zone in the POSIX form, "JST-9", which the C library of every system reads.
  static void UsePosixZone(const std::string& zone) { SetZone(zone); }

 private:
  static void SetZone(const std::optional<std::string>& zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone ? zone->c_str() : "");
    _tzset();
#else
    if (zone) {
      setenv("TZ", zone->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }

  std::optional<std::string> saved_;
};
