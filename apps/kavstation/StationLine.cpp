#include "apps/kavstation/StationLine.h"

#include "platform/host/UserLanguage.h"
#include "services/text/ProgramLine.h"

std::string StationLine(std::string_view text) {
  return ProgramLineIn("kavstation", text, StationUserLanguage());
}

Language StationUserLanguage() {
  static const Language user = host::UserReadsJapanese() ? Language::Japanese : Language::English;
  return user;
}
