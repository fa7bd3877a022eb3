#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// The words the programs show people, in English or Japanese. A message is written in
// English with numbered places ("cannot open {1}: {2}"); the catalog (ja.po, compiled in)
// holds its Japanese. Reasons travel in English, as JSON and the records keep them, and are
// put into the reader's language where they are shown.

enum class Language { English, Japanese };

// The language this process shows people its words in: English until its main sets it.
void SetShownLanguage(Language language);
Language ShownLanguage();

// `pattern` with each {N} filled by the Nth of `fill`, in English. Every message the
// programs show is made by Message or Localized, so that the catalog can be checked against
// them.
std::string Message(std::string_view pattern, std::initializer_list<std::string_view> fill = {});
// The same in the shown language; what fills its places is put into that language too.
std::string Localized(std::string_view pattern, std::initializer_list<std::string_view> fill = {});

// An English text made by Message, in `language`: the catalog's message it was made from,
// with what fills its places in that language in turn. Text the catalog does not know (the
// system's own Japanese texts among it) is kept as it is.
std::string InLanguage(std::string_view text, Language language);
// In the shown language.
std::string Translated(std::string_view text);

struct CatalogEntry {
  std::string_view english;
  std::string_view japanese;
};
// Every message the catalog holds.
std::span<const CatalogEntry> JapaneseCatalog();
