/*
 * Starts the worker's thread and passes status and progress to Form_Main, storing each value in a
 * member that the synchronized call then reads. Form_Main has to be set before that.
 */
#include "core/worker/Comm.h"

#include "core/worker/MainForm.h"

TMainForm* Form_Main = nullptr;

TComm::TComm() {
  Start([this] { Execute(); });
}

TComm::TComm(std::function<void(TComm&)> operation) {
  Start([this, operation = std::move(operation)] { operation(*this); });
}

// The thread uses every member, so it has to end before any of them goes.
TComm::~TComm() { WaitFor(); }

void TComm::SetStatus(const std::string& text) {
  FStatusText = text;
  Synchronize([this] { SyncStatus(); });
}

void TComm::SetProgress(std::int32_t percent) {
  FProgress = percent;
  Synchronize([this] { SyncProgress(); });
}

void TComm::SyncStatus() { Form_Main->SetProgressCaption(FStatusText); }

void TComm::SyncProgress() { Form_Main->SetProgressPosition(FProgress); }

// The form gets the result before the click moves the wizard on.
void TComm::SyncAdvance() {
  Form_Main->RunEnded(FRunResult);
  Form_Main->ClickNextButton();
}
