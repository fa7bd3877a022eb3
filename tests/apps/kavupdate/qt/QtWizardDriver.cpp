// The wizard tests' driver for the Qt face, on the offscreen platform: Qt Test's mouse
// and key events, and the widgets' own state read back.
#include <gtest/gtest.h>

#include <algorithm>

#include <qpa/qplatformwindow.h>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "apps/kavupdate/FormLayout.h"
#include "apps/kavupdate/qt/QtMainThread.h"
#include "apps/kavupdate/qt/QtWizard.h"
#include "core/worker/MainForm.h"
#include "tests/apps/kavupdate/WizardDriver.h"

namespace {

// The length travels with the pointer, because a string_view need not end in a null character.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) { return text.toStdString(); }

// What the window system shows as a window's title: the platform window adds the
// application's display name, when one is set, to every title.
struct PlatformTitle : QPlatformWindow {
  // `formatWindowTitle` is a protected static member of QPlatformWindow, so the struct derives
  // from that class only to reach it; no object is created here.
  static QString Of(const QWidget* window) {
    return formatWindowTitle(window->windowTitle(), QStringLiteral(" — "));
  }
};

std::string ShownTitle(const QWidget* window) { return ToUtf8(PlatformTitle::Of(window)); }

// Runs `answer` on the first visible top-level widget of type Dialog, from inside the
// modal loop that `action` starts; false when none showed.
template <typename Dialog>
bool Answering(const std::function<void()>& action, const std::function<void(Dialog*)>& answer) {
  bool answered = false;
  QTimer poll;
  // The timer only fires while an event loop runs. If `action` opens no modal dialog and returns
  // at once, no tick need happen and the result is false.
  poll.setInterval(5);
  int tries = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible()) {
        // Stopped before the answer runs, since answering can process further events; another tick
        // would then find the same dialog still visible and answer it twice.
        poll.stop();
        answered = true;
        answer(dialog);
        return;
      }
    }
    // Never hang in a modal loop that nobody answers.
    if (++tries > 2000) {
      // At 5 ms a tick, 2001 ticks give a dialog about ten seconds to appear. Closing whatever
      // modal widget is active lets `action` return, and `answered` stays false.
      poll.stop();
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
  });
  poll.start();
  // Blocks for as long as the modal dialog is up. The callback holds references to the locals
  // above, which is sound because `poll` and its connection end with this function.
  action();
  return answered;
}

class QtWizardDriver final : public WizardDriver {
 public:
  TMainThread& MainThread() override { return mainThread_; }

  TForm_Main& Open(const std::vector<std::string>& arguments,
                   const std::vector<host::SerialPortInfo>& machinePorts) override {
    // The first entry stands where a program's own name does in argv, so the test's arguments
    // begin at index 1.
    std::vector<std::string> commandLine{"kavupdate"};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    // When a window is still open, the new one is built before the assignment destroys the old
    // one.
    window_ = std::make_unique<TQtWizard>(commandLine, machinePorts);
    Form_Main = &window_->Form();
    window_->show();
    QApplication::setActiveWindow(window_.get());
    // Only records a failure and goes on, so a test may continue with an inactive window after
    // this has been reported.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    return window_->Form();
  }

  void Destroy() override { window_.reset(); }

  // The state is checked first so that a test clicking a dead button fails here, with the
  // control's name, and not later on a missing effect.
  void Click(std::string_view control) override {
    QWidget* button = Widget(control);
    if (!button->isEnabled() || !button->isVisible()) {
      ADD_FAILURE() << "cannot click " << control << ": disabled or hidden";
      return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
  }

  void Type(std::string_view control, const std::string& text) override {
    QLineEdit* edit = EditOf(control);
    edit->setFocus();
    // Moves the cursor to the end without selecting, so the typed text is appended: "3" typed into
    // "COM" gives "COM3".
    edit->end(false);
    QTest::keyClicks(edit, FromUtf8(text));
  }

  void Erase(std::string_view control) override {
    QLineEdit* edit = EditOf(control);
    edit->setFocus();
    // Selecting all and deleting by key takes the same path as a user's edit. `setText` would not
    // emit `textEdited`.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
  }

  // Keys go to the window, as from the keyboard, so that accelerators see them too.
  void PressKey(Key key) override { QTest::keyClick(window_->windowHandle(), QtKey(key)); }

  void PressKeyAt(std::string_view control, Key key) override {
    // Goes straight to the named control whether or not it has the focus. For a drop-down box that
    // is the box itself, not its line edit.
    QTest::keyClick(Widget(control), QtKey(key));
  }

  void RepeatKey(Key key) override {
    // Press first, then release, both flagged as auto-repeat by the last argument, as a key held
    // down delivers them.
    for (const bool press : {true, false}) {
      QTest::simulateEvent(window_->windowHandle(), press, QtKey(key), Qt::NoModifier, QString(),
                           true);
    }
  }

  void PressAlt(char letter) override {
    // Counts from 'A', so the letter must be a capital: 'N' is 13 places on and gives Key_N.
    QTest::keyClick(window_->windowHandle(), static_cast<Qt::Key>(Qt::Key_A + (letter - 'A')),
                    Qt::AltModifier);
    // A button's accelerator shows it pressed for a moment before it clicks.
    const QList<QPushButton*> buttons = window_->findChildren<QPushButton*>();
    // The delayed click comes from a timer, so events have to be processed here; without the wait
    // a test would look before the button had acted. A button still down after a second is a
    // failure.
    EXPECT_TRUE(WaitUntil(
        [&] {
          return std::none_of(buttons.begin(), buttons.end(), [](auto* b) { return b->isDown(); });
        },
        1000));
  }

  // The window may refuse the close event, and `window_` keeps the object either way; `IsOpen`
  // tells what happened.
  void PressCloseButton() override { window_->close(); }

  // Tries each widget type in turn. The window title at the end serves the form itself, and also
  // any control of a type not tested above it.
  std::string Text(std::string_view control) override {
    QWidget* widget = Widget(control);
    if (auto* label = qobject_cast<QLabel*>(widget)) return ToUtf8(label->text());
    if (auto* button = qobject_cast<QPushButton*>(widget)) return ToUtf8(button->text());
    if (auto* box = qobject_cast<QComboBox*>(widget)) return ToUtf8(box->currentText());
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return ToUtf8(edit->text());
    return ToUtf8(widget->windowTitle());
  }

  bool Enabled(std::string_view control) override { return Widget(control)->isEnabled(); }

  int ProgressPosition() override {
    return static_cast<QProgressBar*>(Widget("ProgressBar"))->value();
  }

  // A widget inside a hidden parent counts as not visible, even if it was never hidden itself.
  bool Visible(std::string_view control) override { return Widget(control)->isVisible(); }

  bool IsOpen() override { return window_ && window_->isVisible(); }

  std::string Title() override { return ShownTitle(window_.get()); }

  // The window's own focus: the offscreen platform does not always give the window back its
  // activation after a modal box.
  std::string FocusedControl() override {
    // Focus can sit on an inner part, such as the line edit of a drop-down box, so the search
    // climbs the parents until it meets a name that the form layout knows. Nothing found gives an
    // empty string.
    for (QWidget* widget = window_->focusWidget(); widget; widget = widget->parentWidget()) {
      if (form_layout::Find(widget->objectName().toStdString())) {
        return widget->objectName().toStdString();
      }
    }
    return {};
  }

  std::vector<std::string> Items(std::string_view control) override {
    auto* box = static_cast<QComboBox*>(Widget(control));
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(ToUtf8(box->itemText(i)));
    return items;
  }

  Rect Geometry(std::string_view control) override {
    // The position is relative to the parent widget; for the form it is the screen position
    // without the frame.
    const QRect shown = Widget(control)->geometry();
    return {shown.x(), shown.y(), shown.width(), shown.height()};
  }

  bool ShowsWholeText(std::string_view control) override {
    const QWidget* label = Widget(control);
    return label->width() >= label->sizeHint().width();
  }

  // A line edit keeps its cursor in view, scrolling when it paints.
  bool ShowsEndOfText(std::string_view control) override {
    QLineEdit* edit = EditOf(control);
    // Paints at once, so that the scroll position is up to date before the cursor rectangle is
    // read below.
    edit->repaint();
    return edit->cursorPosition() == edit->text().size() &&
           edit->rect().contains(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
  }

  std::optional<Box> AnsweringBox(const std::function<void()>& action) override {
    Box seen;
    const bool shown = Answering<QMessageBox>(action, [&](QMessageBox* box) {
      seen.title = ShownTitle(box);
      seen.text = ToUtf8(box->text());
      seen.errorIcon = box->icon() == QMessageBox::Critical;
      for (QAbstractButton* b : box->buttons()) {
        seen.buttons.push_back(ToUtf8(b->text()));
      }
      // Everything is read before this click, because it ends the box's modal loop. The box must
      // have at least one button.
      box->buttons().constFirst()->click();
    });
    return shown ? std::optional(seen) : std::nullopt;
  }

  std::optional<FileDialog> ClickAnsweringFileDialog(std::string_view control,
                                                     const std::string& fileName) override {
    FileDialog seen;
    const bool shown = Answering<QFileDialog>(
        [&] { Click(control); },
        [&](QFileDialog* dialog) {
          seen.title = ShownTitle(dialog);
          // These object names belong to the widgets of Qt's own file dialog; a native dialog
          // would not have them.
          if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < types->count(); ++i) {
              seen.fileTypes.push_back(ToUtf8(types->itemText(i)));
            }
            seen.chosenFileType = ToUtf8(types->currentText());
          }
          // An empty name stands for a user who cancels; the title and file types have been
          // recorded by then.
          if (fileName.empty()) {
            dialog->reject();
            return;
          }
          // The name has to be in place before Open is clicked, since the dialog accepts what the
          // field holds at that moment.
          dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
              ->setText(FromUtf8(fileName));
          dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        });
    return shown ? std::optional(seen) : std::nullopt;
  }

  // Wakes at every event, so that each synchronized call of the worker is served at once.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs) override {
    const QDeadlineTimer deadline(timeoutMs);
    // Without this timer, waiting for events could block past the deadline when nothing else
    // happens. It ends each wait after about 5 ms, so `done` and the deadline are looked at again.
    QTimer wake;
    wake.start(5);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
  }

 private:
  static Qt::Key QtKey(Key key) {
    switch (key) {
      case Key::Tab:
        return Qt::Key_Tab;
      case Key::Enter:
        return Qt::Key_Return;
      case Key::Escape:
        return Qt::Key_Escape;
      case Key::Space:
        return Qt::Key_Space;
    }
    return Qt::Key_unknown;
  }

  QWidget* Widget(std::string_view name) {
    // `findChild` searches only below the window, so the form's own name needs a case of its own.
    QWidget* widget = name == form_layout::FormName ? window_.get()
                                                    : window_->findChild<QWidget*>(FromUtf8(name));
    if (!widget) {
      ADD_FAILURE() << "no control " << name;
      // Callers use the result without a null check, so the test program stops here, after the
      // name has been reported.
      std::abort();
    }
    return widget;
  }

  QLineEdit* EditOf(std::string_view control) {
    QWidget* widget = Widget(control);
    // `lineEdit` is null for a drop-down box that is not editable, so callers may only name
    // editable ones.
    if (auto* box = qobject_cast<QComboBox*>(widget)) return box->lineEdit();
    return static_cast<QLineEdit*>(widget);
  }

  // Declared before the window, so it is destroyed after it and outlives whatever the window does
  // while closing.
  TQtMainThread mainThread_;
  std::unique_ptr<TQtWizard> window_;
};

}  // namespace

std::unique_ptr<WizardDriver> MakeWizardDriver() { return std::make_unique<QtWizardDriver>(); }
