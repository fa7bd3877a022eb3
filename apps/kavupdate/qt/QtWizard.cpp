#include "apps/kavupdate/qt/QtWizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <map>

#include "apps/kavupdate/FormLayout.h"
#include "apps/windows/WindowLook.h"

namespace {

using form_layout::Kind;

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Text that names a file or a port, as the OS's file functions take it.
std::string FileNameText(const QString& text) { return QFile::encodeName(text).toStdString(); }

// A single etched line along the top edge of its strip.
class BevelLine final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
  }
};

class QtButton final : public TButton {
 public:
  explicit QtButton(QPushButton* button) : button_(button) {
    QObject::connect(button_, &QPushButton::clicked, [this] { Click(); });
  }
  bool Enabled() const override { return button_->isEnabled(); }
  void SetEnabled(bool enabled) override { button_->setEnabled(enabled); }
  // The window's focus, also while another window is active.
  bool Focused() const override { return button_->window()->focusWidget() == button_; }
  void SetFocus() override { button_->setFocus(); }
  void SetCaption(const std::string& caption) override { button_->setText(FromUtf8(caption)); }

 private:
  QPushButton* button_;
};

class QtLabel final : public TLabel {
 public:
  QtLabel(QLabel* label, bool sizedToText) : label_(label), sizedToText_(sizedToText) {}
  // The texts break lines with carriage returns; a label breaks them at line feeds.
  void SetCaption(const std::string& caption) override {
    label_->setText(FromUtf8(caption).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    if (sizedToText_) label_->adjustSize();
  }

 private:
  QLabel* label_;
  bool sizedToText_;
};

class QtComboBox final : public TComboBox {
 public:
  explicit QtComboBox(QComboBox* box) : box_(box) {}
  std::string Text() const override { return FileNameText(box_->currentText()); }
  void SetItemIndex(int index) override { box_->setCurrentIndex(index); }
  std::vector<std::string> Items() const override {
    std::vector<std::string> items;
    for (int i = 0; i < box_->count(); ++i) items.push_back(FileNameText(box_->itemText(i)));
    return items;
  }
  void AddItem(const std::string& item) override {
    box_->addItem(QFile::decodeName(QByteArray::fromStdString(item)));
  }

 private:
  QComboBox* box_;
};

class QtEdit final : public TEdit {
 public:
  explicit QtEdit(QLineEdit* edit) : edit_(edit) {
    QObject::connect(edit_, &QLineEdit::textChanged, [this] {
      if (OnChange) OnChange();
    });
  }
  std::string Text() const override { return FileNameText(edit_->text()); }
  void SetText(const std::string& text) override {
    edit_->setText(QFile::decodeName(QByteArray::fromStdString(text)));
  }
  void SetFocus() override { edit_->setFocus(); }

 private:
  QLineEdit* edit_;
};

class QtProgressBar final : public TProgressBar {
 public:
  explicit QtProgressBar(QProgressBar* bar) : bar_(bar) {}
  void SetPosition(int position) override { bar_->setValue(position); }

 private:
  QProgressBar* bar_;
};

class QtPageControl final : public TPageControl {
 public:
  explicit QtPageControl(QStackedWidget* pages) : pages_(pages) {}
  int ActivePageIndex() const override { return pages_->currentIndex(); }
  void SetActivePageIndex(int index) override { pages_->setCurrentIndex(index); }

 private:
  QStackedWidget* pages_;
};

class QtOpenDialog final : public TOpenDialog {
 public:
  explicit QtOpenDialog(QWidget* owner) : owner_(owner) {}

  bool Execute() override {
    QFileDialog dialog(owner_);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setDefaultSuffix(FromUtf8(DefaultExt));
    // The names are shown as they are; file names here are case-sensitive, so a pattern
    // matches both spellings of its extension.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(NameFilters());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = FileNameText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
    return true;
  }

 private:
  QStringList NameFilters() const {
    QStringList filters;
    const QStringList parts = FromUtf8(Filter).split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
      QString pattern = parts[i + 1];
      if (pattern == QStringLiteral("*.*")) {
        pattern = QStringLiteral("*");
      } else if (pattern != pattern.toLower()) {
        pattern += QLatin1Char(' ') + pattern.toLower();
      }
      filters.append(parts[i] + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    return filters;
  }

  QWidget* owner_;
};

QWidget* MakeWidget(const form_layout::Control& control, QWidget* parent) {
  const QString caption = FromUtf8(control.caption);
  switch (control.kind) {
    case Kind::Panel: {
      auto* panel = new QFrame(parent);
      if (control.options & form_layout::LoweredBevel) {
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      }
      return panel;
    }
    case Kind::Bevel:
      return new BevelLine(parent);
    case Kind::Image: {
      auto* image = new QLabel(parent);
      image->setPixmap(QPixmap(QStringLiteral(":/Wizard.bmp")));
      return image;
    }
    case Kind::PageControl:
      return new QStackedWidget(parent);
    case Kind::TabSheet: {
      auto* sheet = new QWidget(parent);
      static_cast<QStackedWidget*>(parent)->addWidget(sheet);
      return sheet;
    }
    case Kind::Label: {
      auto* label = new QLabel(caption, parent);
      // A label shows the device's version line, which must not be taken for markup.
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(control.options & form_layout::WordWrap);
      label->setAlignment(
          (control.options & form_layout::CentredText ? Qt::AlignHCenter : Qt::AlignLeft) |
          Qt::AlignTop);
      return label;
    }
    case Kind::Button: {
      auto* button = new QPushButton(caption, parent);
      button->setDefault(control.options & form_layout::DefaultButton);
      return button;
    }
    case Kind::ComboBox: {
      auto* box = new QComboBox(parent);
      box->setEditable(true);
      // Enter goes on to the next page: it neither adds what was typed to the list nor
      // accepts a completion of it, as the Win32 box has none.
      box->setInsertPolicy(QComboBox::NoInsert);
      box->setCompleter(nullptr);
      for (std::string_view item : control.items) box->addItem(FromUtf8(item));
      return box;
    }
    case Kind::Edit:
      return new QLineEdit(caption, parent);
    case Kind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      return bar;
    }
  }
  return nullptr;
}

// The font the layout was drawn for, or the nearest one on systems without it.
QFont WizardFont() {
  QFont font;
  font.setFamilies({FromUtf8(window_look::FontName), QStringLiteral("IPAPGothic")});
  font.setPixelSize(window_look::FontHeight);
  return font;
}

// Widgets named as their layout entries, in the window `form`.
class QtControlFactory final : public TControlFactory {
 public:
  explicit QtControlFactory(QWidget* form) : form_(form) { widgets_[form_layout::FormName] = form; }

  void Make(const form_layout::Control& control) override {
    QWidget* widget = MakeWidget(control, widgets_.at(control.parent));
    widgets_[control.name] = widget;
    widget->setObjectName(FromUtf8(control.name));
    widget->setEnabled(!(control.options & form_layout::Disabled));
    widget->setFocusPolicy(control.options & form_layout::TabStop ? Qt::StrongFocus : Qt::NoFocus);
    if (control.width > 0) {
      widget->setGeometry(control.left, control.top, control.width, control.height);
    } else {
      widget->move(control.left, control.top);
      widget->adjustSize();
    }
    if (control.options & form_layout::TabStop) {
      if (lastStop_) QWidget::setTabOrder(lastStop_, widget);
      lastStop_ = widget;
    }
    // A label comes before the control its accelerator focuses.
    if (!control.focusControl.empty()) buddies_[control.focusControl] = Get<QLabel>(control);
    if (const auto label = buddies_.find(control.name); label != buddies_.end()) {
      label->second->setBuddy(widget);
    }
  }

  std::unique_ptr<TPageControl> PageControl(const form_layout::Control& control) override {
    return std::make_unique<QtPageControl>(Get<QStackedWidget>(control));
  }
  std::unique_ptr<TButton> Button(const form_layout::Control& control) override {
    return std::make_unique<QtButton>(Get<QPushButton>(control));
  }
  std::unique_ptr<TComboBox> ComboBox(const form_layout::Control& control) override {
    return std::make_unique<QtComboBox>(Get<QComboBox>(control));
  }
  std::unique_ptr<TEdit> Edit(const form_layout::Control& control) override {
    return std::make_unique<QtEdit>(Get<QLineEdit>(control));
  }
  std::unique_ptr<TLabel> Label(const form_layout::Control& control) override {
    return std::make_unique<QtLabel>(Get<QLabel>(control), control.width == 0);
  }
  std::unique_ptr<TProgressBar> ProgressBar(const form_layout::Control& control) override {
    return std::make_unique<QtProgressBar>(Get<QProgressBar>(control));
  }
  std::unique_ptr<TOpenDialog> OpenDialog() override {
    return std::make_unique<QtOpenDialog>(form_);
  }

 private:
  template <typename Widget>
  Widget* Get(const form_layout::Control& control) {
    return static_cast<Widget*>(widgets_.at(control.name));
  }

  QWidget* form_;
  std::map<std::string_view, QWidget*> widgets_;
  QWidget* lastStop_ = nullptr;
  std::map<std::string_view, QLabel*> buddies_;
};

}  // namespace

TQtWizard::TQtWizard(const std::vector<std::string>& arguments,
                     const std::vector<host::SerialPortInfo>& machinePorts)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
  Q_INIT_RESOURCE(Wizard);
  setObjectName(FromUtf8(form_layout::FormName));
  setWindowTitle(FromUtf8(form_layout::FormName));
  setFont(WizardFont());
  setFixedSize(form_layout::ClientWidth, form_layout::ClientHeight);
  if (const QScreen* desktop = QGuiApplication::primaryScreen()) {
    move(desktop->availableGeometry().center() - rect().center());
  }
  QtControlFactory factory(this);
  form_ = std::make_unique<TForm_Main>(*this, factory, arguments, machinePorts);
}

void TQtWizard::SetCaption(const std::string& caption) { setWindowTitle(FromUtf8(caption)); }

void TQtWizard::ShowErrorBox(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, FromUtf8(title), FromUtf8(text), QMessageBox::Ok, this);
  box.exec();
}

void TQtWizard::Beep() { QApplication::beep(); }

void TQtWizard::BringToFront() {
  raise();
  activateWindow();
}

void TQtWizard::SetFocus() { setFocus(); }

// A focused button does not take Enter itself outside a dialog, so it comes here too.
void TQtWizard::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      OnDialogKey(DialogKey::Enter, event->isAutoRepeat());
      break;
    case Qt::Key_Escape:
      OnDialogKey(DialogKey::Escape, event->isAutoRepeat());
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TQtWizard::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(canClose);
  event->setAccepted(canClose);
}
