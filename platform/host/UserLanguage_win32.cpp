#include <windows.h>

#include "platform/host/UserLanguage.h"

namespace host {

// A Windows program follows the language of the user's Windows, as Explorer does.
bool UserReadsJapanese() { return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE; }

}  // namespace host
