// Which language a user reads the programs' words in, from the environment as gettext reads it.

#include "platform/host/UserLanguage.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(UserLanguageTest, TheMessagesLocaleIsFoundAsGettextFindsIt) {
  // A name missing from the map is an unset variable, which is distinct from one set to "".
  struct Case {
    std::map<std::string, std::string> environment;
    std::string locale;
  };
  // LC_ALL goes before LC_MESSAGES, and that before LANG. An empty value is passed over: LC_ALL ""
  // with LANG ja_JP.UTF-8 gives the latter. C.UTF-8 and POSIX both come out as "C".
  const Case cases[] = {
      {{}, "C"},
      {{{"LANG", "ja_JP.UTF-8"}}, "ja_JP.UTF-8"},
      {{{"LANG", "C"}}, "C"},
      {{{"LANG", "C.UTF-8"}}, "C"},
      {{{"LANG", "POSIX"}}, "C"},
      {{{"LANG", ""}}, "C"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "ja_JP.UTF-8"},
      {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LC_ALL", "C"}}, "C"},
      {{{"LC_ALL", "ja_JP.eucJP"}, {"LANG", "C"}}, "ja_JP.eucJP"},
      {{{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}}, "ja_JP.UTF-8"},
      // LANGUAGE's list counts only outside the C locale, and its first entry.
      {{{"LANGUAGE", "ja"}}, "C"},
      {{{"LANGUAGE", "ja"}, {"LANG", "C.UTF-8"}}, "C"},
      {{{"LANGUAGE", "ja:en"}, {"LANG", "en_US.UTF-8"}}, "ja"},
      {{{"LANGUAGE", "en:ja"}, {"LANG", "ja_JP.UTF-8"}}, "en"},
      {{{"LANGUAGE", ""}, {"LANG", "ja_JP.UTF-8"}}, "ja_JP.UTF-8"},
  };
  for (const Case& c : cases) {
    // Stands in for the process environment, so the result does not depend on the settings of the
    // machine running the test.
    const auto variable = [&c](const std::string& name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(host::MessagesLocale(variable), c.locale) << ::testing::PrintToString(c.environment);
  }
}

TEST(UserLanguageTest, JapaneseIsNamedByItsCodeAlone) {
  // The code must end at the end of the name or at one of "_", ".", "@" and "-". So "jam", which
  // merely begins with the same letters, is another language.
  const std::pair<const char*, bool> cases[] = {
      {"ja", true},           {"ja_JP.UTF-8", true}, {"ja_JP", true}, {"ja.UTF-8", true},
      {"ja@euro", true},      {"ja-JP", true},       {"jam", false},  {"C", false},
      {"en_US.UTF-8", false}, {"", false},
  };
  for (const auto& [locale, japanese] : cases) {
    EXPECT_EQ(host::NamesJapanese(locale), japanese) << locale;
  }
}

}  // namespace
