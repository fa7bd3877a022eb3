#pragma once

#include <cstdint>
#include <string>

#include "core/worker/RunResult.h"

// What the worker needs of the wizard's window. A front end implements it and
// registers its one instance as Form_Main; the worker calls it only through the
// synchronized call, so always on the main thread.
class TMainForm {
 public:
  virtual ~TMainForm() = default;
  // Caption of Label_Progress: the status line.
  virtual void SetProgressCaption(const std::string& text) = 0;
  // Position of ProgressBar, 0 to 100.
  virtual void SetProgressPosition(std::int32_t percent) = 0;
  // A click of Button_Next that runs its handler even while the button is disabled.
  virtual void ClickNextButton() = 0;
  // How the run ended, just before the final click of Next. The wizard reads the update
  // state instead, as its pages always have.
  virtual void RunEnded(const TRunResult& result) { (void)result; }
};

extern TMainForm* Form_Main;
