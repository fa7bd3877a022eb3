#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "apps/kavupdate/Main.h"

// The wizard's Qt face: a window built from the layout description, whose widgets carry
// the names of that description, and the wizard's behaviour over them.
class TQtWizard final : public QWidget, public TFormWindow {
 public:
  // `arguments` is the command line as the operator gave it, program name first;
  // `machinePorts` are the serial ports the machine has.
  TQtWizard(const std::vector<std::string>& arguments,
            const std::vector<host::SerialPortInfo>& machinePorts);

  TForm_Main& Form() { return *form_; }

  void SetCaption(const std::string& caption) override;
  void Close() override { close(); }
  void ShowErrorBox(const std::string& title, const std::string& text) override;
  void Beep() override;
  void BringToFront() override;
  void SetFocus() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<TForm_Main> form_;
};
