/*
 * Picks the messages' locale through the caller's lookup function, and tells from a name alone
 * whether it is Japanese.
 */
#include "platform/host/UserLanguage.h"

namespace host {

std::string MessagesLocale(
    const std::function<std::optional<std::string>(const std::string&)>& variable) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> value = variable(name);
    if (value && !value->empty()) {
      locale = *value;
      break;
    }
  }
  if (locale.empty() || locale == "C" || locale.starts_with("C.") || locale == "POSIX") {
    return "C";
  }
  const std::optional<std::string> languages = variable("LANGUAGE");
  if (languages && !languages->empty()) {
    // "ja:en" gives "ja", and a list without a colon is taken whole; ":en" gives an empty entry,
    // which leaves the locale to decide.
    const std::string first = languages->substr(0, languages->find(':'));
    if (!first.empty()) return first;
  }
  return locale;
}

bool NamesJapanese(std::string_view locale) {
  if (!locale.starts_with("ja")) return false;
  // The language code must end after two letters: "ja_JP" passes, "jav" does not.
  return locale.size() == 2 || std::string_view("_.@-").find(locale[2]) != std::string_view::npos;
}

}  // namespace host
