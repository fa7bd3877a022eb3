#include "apps/kavstation/StationLine.h"

#include "platform/host/UserLanguage.h"
#include "services/text/ProgramLine.h"

std::string StationLine(std::string_view text) {
  static const Language user = host::UserReadsJapanese() ? Language::Japanese : Language::English;
  return ProgramLineIn("kavstation", text, user);
}
