// The catalog against the programs' sources, as msgfmt --check holds a catalog to its
// template: every message the sources make has its Japanese, with the same places.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "services/text/Catalog.h"

namespace {

// The places of a message: {1}, {2}, ... as a set, so that Japanese may reorder them.
std::multiset<std::string> PlacesOf(std::string_view text) {
  static const std::regex place(R"(\{[0-9]+\})");
  std::multiset<std::string> places;
  const std::string copy(text);
  for (auto it = std::sregex_iterator(copy.begin(), copy.end(), place);
       it != std::sregex_iterator(); ++it) {
    places.insert(it->str());
  }
  return places;
}

// The string literals' text, joined as the compiler joins them; only the escapes that
// messages use.
std::string LiteralsText(const std::string& literals) {
  static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
  std::string text;
  for (auto it = std::sregex_iterator(literals.begin(), literals.end(), literal);
       it != std::sregex_iterator(); ++it) {
    const std::string body = (*it)[1];
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\\' && i + 1 < body.size()) {
        ++i;
        text += body[i] == 'n' ? '\n' : body[i];
      } else {
        text += body[i];
      }
    }
  }
  return text;
}

// Every message made in the programs' sources by Message, Localized or Words from a
// literal, with where it is.
std::map<std::string, std::string> MarkedMessages() {
  static const std::regex marked(
      R"re((?:^|[^A-Za-z0-9_])(?:Message|Localized|Words)\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+))re");
  std::map<std::string, std::string> messages;
  for (const char* folder : {"apps", "services", "platform"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(KAV_SOURCE_DIR) / folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      std::ifstream file(entry.path());
      std::stringstream text;
      text << file.rdbuf();
      const std::string source = text.str();
      for (auto it = std::sregex_iterator(source.begin(), source.end(), marked);
           it != std::sregex_iterator(); ++it) {
        messages.emplace(LiteralsText((*it)[1]), entry.path().string());
      }
    }
  }
  return messages;
}

TEST(CatalogSourcesTest, EveryMessageOfTheProgramsHasItsJapanese) {
  const std::map<std::string, std::string> messages = MarkedMessages();
  // The sources are read at all: a pattern that found nothing would hold nothing.
  ASSERT_GT(messages.size(), 40u);
  for (const auto& [message, where] : messages) {
    const CatalogEntry* found = nullptr;
    for (const CatalogEntry& entry : JapaneseCatalog()) {
      if (entry.english == message) found = &entry;
    }
    ASSERT_NE(found, nullptr) << "ja.po has no entry for \"" << message << "\" (" << where << ")";
    EXPECT_NE(found->japanese, found->english == "kavflash: {1}" ? "" : message)
        << "not in Japanese: " << message;
  }
}

TEST(CatalogSourcesTest, EveryEntryKeepsThePlacesOfItsMessage) {
  ASSERT_FALSE(JapaneseCatalog().empty());
  std::set<std::string_view> seen;
  for (const CatalogEntry& entry : JapaneseCatalog()) {
    EXPECT_EQ(PlacesOf(entry.japanese), PlacesOf(entry.english)) << entry.english;
    EXPECT_FALSE(entry.japanese.empty()) << entry.english;
    EXPECT_TRUE(seen.insert(entry.english).second) << "twice: " << entry.english;
  }
}

}  // namespace
