#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

// Runs with TZ set to a zone of the tz database, and puts the process's own back after.
class LocalZoneTest : public testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows C library does not read the tz database's zone names";
#else
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
#endif
  }

#ifndef _WIN32
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  static void UseZone(const std::string& zone) {
    ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/" + zone))
        << zone << ": the tz database (Debian's tzdata) is needed";
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
#endif
};
