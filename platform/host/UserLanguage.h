#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The locale a POSIX program shows its messages in, as gettext finds it: LC_ALL, else
// LC_MESSAGES, else LANG (the first that is set and not empty); in the C or POSIX locale
// (or none) "C", whatever LANGUAGE says; else the first of LANGUAGE's list, when it has one.
// `variable` reads an environment variable.
std::string MessagesLocale(
    const std::function<std::optional<std::string>(const std::string&)>& variable);

// Whether a locale's or language's name ("ja_JP.UTF-8", "ja") names Japanese.
bool NamesJapanese(std::string_view locale);

// Whether the user reads the programs' words in Japanese: on Windows when the user's UI
// language is Japanese, elsewhere when the messages' locale is.
bool UserReadsJapanese();

}  // namespace host
