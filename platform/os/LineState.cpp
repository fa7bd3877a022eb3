/*
 * Resets a line state's flags and its DTR and RTS controls, leaving speed, framing, limits and
 * special characters as they were.
 */
#include "platform/os/SerialPlatform.h"

namespace os {

void LineState::ClearFlags() {
  fBinary = false;
  fParity = false;
  fOutxCtsFlow = false;
  fOutxDsrFlow = false;
  fDtrControl = DtrControlDisable;
  fDsrSensitivity = false;
  fTXContinueOnXoff = false;
  fOutX = false;
  fInX = false;
  fErrorChar = false;
  fNull = false;
  fRtsControl = RtsControlDisable;
  fAbortOnError = false;
}

}  // namespace os
