/*
 * Makes one-line program messages: the text is translated first, then the whole line goes through
 * ShownText.
 */
#include "services/text/ProgramLine.h"

#include "services/text/Catalog.h"
#include "services/text/ShownText.h"

std::string ProgramLine(std::string_view text) {
  return ShownText(Localized("kavflash: {1}", {text}));
}

std::string ProgramLineIn(std::string_view program, std::string_view text, Language language) {
  return ShownText(std::string(program) + ": " + InLanguage(text, language));
}
