/*
 * Builds the wizard window from the layout table and fits Qt's widgets to the toolkit-neutral
 * controls that TForm_Main works with. The constructor turns each layout entry into a widget,
 * files it by name, wraps the ones the wizard needs in adapters and hands those to form_. Clicks
 * and edits travel through the adapters to the form, and captions, pages and progress travel back.
 * Captions cross as UTF-8, while file and port names use the system's file-name encoding. Qt's
 * parent widgets own the widgets; the adapters only point at them.
 */
#include "ui/qt/QtWizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTranslator>
#include <map>

#include "ui/FormLayout.h"

namespace {

using form_layout::Kind;

// A string_view need not end in a NUL, so the length has to be passed along.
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
  // A dark line above a light one gives the etched look. The end point is drawn too, hence width()
  // - 1.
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
    // The connection captures this and does not end with the adapter, so the adapter must exist
    // for as long as the button can be clicked. Controls holds it for the window.
    QObject::connect(button_, &QPushButton::clicked, [this] { Click(); });
  }
  void SetEnabled(bool enabled) override { button_->setEnabled(enabled); }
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
    // Only labels made with sizedToText follow their text; the others keep the size from the
    // layout.
    if (sizedToText_) label_->adjustSize();
  }

 private:
  QLabel* label_;
  bool sizedToText_;
};

class QtComboBox final : public TComboBox {
 public:
  explicit QtComboBox(QComboBox* box) : box_(box) {}
  // Returned in the file-name encoding, not UTF-8, because the text is used to open a port.
  // AddItem decodes the same way, so a name survives the round trip.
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
    // textChanged is also emitted for SetText, so a path set by the program reaches OnChange just
    // like a typed one.
    QObject::connect(edit_, &QLineEdit::textChanged, [this] {
      // Calling an empty std::function would throw, so a change before a handler is set is
      // dropped.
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
  // The bar's range is 0 to 100, set in MakeWidget; QProgressBar ignores a value outside it.
  void SetPosition(int position) override { bar_->setValue(position); }

 private:
  QProgressBar* bar_;
};

class QtPageControl final : public TPageControl {
 public:
  explicit QtPageControl(QStackedWidget* pages) : pages_(pages) {}
  // Indexes follow the order in which the tab sheets were added, which is their order in the
  // layout.
  int ActivePageIndex() const override { return pages_->currentIndex(); }
  void SetActivePageIndex(int index) override { pages_->setCurrentIndex(index); }

 private:
  QStackedWidget* pages_;
};

class QtOpenDialog final : public TOpenDialog {
 public:
  explicit QtOpenDialog(QWidget* owner) : owner_(owner) {}

  // Returns false if the operator cancels, and then FileName keeps its earlier value.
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
  // Turns a filter of the form name|pattern|name|pattern into Qt's list. For example,
  // A|*.KAV|B|*.* gives "A (*.KAV *.kav)" and "B (*)".
  QStringList NameFilters() const {
    QStringList filters;
    const QStringList parts = FromUtf8(Filter).split(QLatin1Char('|'));
    // Takes the parts in pairs. A last part without a partner is left out, and an empty filter,
    // which splits into one empty part, gives no entries.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
      QString pattern = parts[i + 1];
      // Qt takes the dot literally, so *.* would hide names without an extension.
      if (pattern == QStringLiteral("*.*")) {
        pattern = QStringLiteral("*");
      } else if (pattern != pattern.toLower()) {
        // Adds the small-letter spelling only where it differs, so a pattern already in small
        // letters is not listed twice.
        pattern += QLatin1Char(' ') + pattern.toLower();
      }
      filters.append(parts[i] + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    return filters;
  }

  QWidget* owner_;
};

// Makes the bare widget for one layout entry; position, focus and enabled state are set by the
// caller. The parent passed in becomes the owner, so nobody else may delete the result.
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
      // The picture comes from the compiled-in resources, which must have been registered before
      // this point.
      image->setPixmap(QPixmap(QStringLiteral(":/Wizard.bmp")));
      return image;
    }
    case Kind::PageControl:
      return new QStackedWidget(parent);
    case Kind::TabSheet: {
      auto* sheet = new QWidget(parent);
      // The cast is unchecked: the layout must place a tab sheet directly in a page control.
      // Adding the sheet here also fixes its page index.
      static_cast<QStackedWidget*>(parent)->addWidget(sheet);
      return sheet;
    }
    case Kind::Label: {
      auto* label = new QLabel(caption, parent);
      label->setWordWrap(control.options & form_layout::WordWrap);
      label->setAlignment(
          (control.options & form_layout::CentredText ? Qt::AlignHCenter : Qt::AlignLeft) |
          Qt::AlignTop);
      return label;
    }
    case Kind::Button:
      return new QPushButton(caption, parent);
    case Kind::ComboBox: {
      auto* box = new QComboBox(parent);
      // Editable, so that the operator can type a port that is not in the list.
      box->setEditable(true);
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
  // Reached for a kind without a case above. The caller uses the result without a check, so a new
  // kind needs its own case.
  return nullptr;
}

// The font the layout was drawn for, or the nearest one on systems without it.
QFont WizardFont() {
  QFont font;
  font.setFamilies({FromUtf8(form_layout::FontName), QStringLiteral("IPAPGothic")});
  font.setPixelSize(form_layout::FontHeight);
  return font;
}

}  // namespace

struct TQtWizard::Controls {
  template <typename Widget>
  Widget* Get(std::string_view name) {
    // An unknown name throws std::out_of_range, but the type is not checked: Widget must match
    // what MakeWidget creates for that entry.
    return static_cast<Widget*>(widgets.at(name));
  }

  // The keys only view their text, so the layout's names have to outlive the map.
  std::map<std::string_view, QWidget*> widgets;
  std::unique_ptr<QtPageControl> PageControl1;
  std::unique_ptr<QtButton> Button_Prev, Button_Next, Button_Cancel, Button1;
  std::unique_ptr<QtComboBox> ComboBox_ComPort;
  std::unique_ptr<QtEdit> Edit_Path;
  std::unique_ptr<QtLabel> Label_Progress, Label_Complete, Label_Complete_Text;
  std::unique_ptr<QtProgressBar> ProgressBar;
  std::unique_ptr<QtOpenDialog> OpenDialog1;
};

TQtWizard::TQtWizard(const std::vector<std::string>& arguments)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      controls_(std::make_unique<Controls>()) {
  // Must run before the loop below, where the image entry loads its picture.
  Q_INIT_RESOURCE(Wizard);
  setObjectName(FromUtf8(form_layout::FormName));
  setWindowTitle(FromUtf8(form_layout::FormName));
  setFont(WizardFont());
  setFixedSize(form_layout::ClientWidth, form_layout::ClientHeight);

  Controls& c = *controls_;
  // Files the window under its own name, so that top-level entries find it as their parent.
  c.widgets[form_layout::FormName] = this;
  QWidget* lastStop = nullptr;
  for (const form_layout::Control& control : form_layout::Controls()) {
    // at() throws if the parent is not there yet, so the layout must list a parent before its
    // children.
    QWidget* widget = MakeWidget(control, c.widgets.at(control.parent));
    widget->setObjectName(FromUtf8(control.name));
    widget->setEnabled(!(control.options & form_layout::Disabled));
    widget->setFocusPolicy(control.options & form_layout::TabStop ? Qt::StrongFocus : Qt::NoFocus);
    // A width of 0 means the layout leaves the size to the content, so only the position is set
    // and the widget then fits itself.
    if (control.width > 0) {
      widget->setGeometry(control.left, control.top, control.width, control.height);
    } else {
      widget->move(control.left, control.top);
      widget->adjustSize();
    }
    if (control.options & form_layout::TabStop) {
      // Links each tab stop to the one before it, so the Tab key follows layout order and skips
      // the other controls.
      if (lastStop) setTabOrder(lastStop, widget);
      lastStop = widget;
    }
    c.widgets[control.name] = widget;
  }
  // A second pass, because a label may name a control that is listed after it. The buddy receives
  // the focus when the label's access key is pressed.
  for (const form_layout::Control& control : form_layout::Controls()) {
    if (!control.focusControl.empty()) {
      c.Get<QLabel>(control.name)->setBuddy(c.widgets.at(control.focusControl));
    }
  }

  c.PageControl1 = std::make_unique<QtPageControl>(c.Get<QStackedWidget>("PageControl1"));
  c.Button_Prev = std::make_unique<QtButton>(c.Get<QPushButton>("Button_Prev"));
  c.Button_Next = std::make_unique<QtButton>(c.Get<QPushButton>("Button_Next"));
  c.Button_Cancel = std::make_unique<QtButton>(c.Get<QPushButton>("Button_Cancel"));
  c.Button1 = std::make_unique<QtButton>(c.Get<QPushButton>("Button1"));
  c.ComboBox_ComPort = std::make_unique<QtComboBox>(c.Get<QComboBox>("ComboBox_ComPort"));
  c.Edit_Path = std::make_unique<QtEdit>(c.Get<QLineEdit>("Edit_Path"));
  c.Label_Progress = std::make_unique<QtLabel>(c.Get<QLabel>("Label_Progress"), false);
  // The heading is the one label here that grows with its text.
  c.Label_Complete = std::make_unique<QtLabel>(c.Get<QLabel>("Label_Complete"), true);
  c.Label_Complete_Text = std::make_unique<QtLabel>(c.Get<QLabel>("Label_Complete_Text"), false);
  c.ProgressBar = std::make_unique<QtProgressBar>(c.Get<QProgressBar>("ProgressBar"));
  c.OpenDialog1 = std::make_unique<QtOpenDialog>(this);

  if (const QScreen* desktop = QGuiApplication::primaryScreen()) {
    move(desktop->availableGeometry().center() - rect().center());
  }
  // Built last, since the form keeps references to the window and to the adapters, all of which
  // must exist by now and outlive its use of them.
  form_ = std::make_unique<TForm_Main>(
      TFormControls{*this, *c.PageControl1, *c.Button_Prev, *c.Button_Next, *c.Button_Cancel,
                    *c.Button1, *c.ComboBox_ComPort, *c.Edit_Path, *c.Label_Progress,
                    *c.ProgressBar, *c.Label_Complete, *c.Label_Complete_Text, *c.OpenDialog1},
      arguments);
}

// Defaulted here, where Controls is complete; unique_ptr needs the full type to delete it.
TQtWizard::~TQtWizard() = default;

void TQtWizard::SetCaption(const std::string& caption) { setWindowTitle(FromUtf8(caption)); }

void TQtWizard::ShowErrorBox(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, FromUtf8(title), FromUtf8(text), QMessageBox::Ok, this);
  // Blocks the caller until the box is dismissed, while events are still handled.
  box.exec();
}

void TQtWizard::Beep() { QApplication::beep(); }

void TQtWizard::BringToFront() {
  raise();
  activateWindow();
}

void TQtWizard::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  // Lets the wizard veto the close, as it does during a run. Without a handler the window simply
  // closes.
  if (OnCloseQuery) OnCloseQuery(canClose);
  event->setAccepted(canClose);
}

// Needs an existing application object, which owns the translator and takes it in use. It gives
// Qt's own texts, such as the buttons of the file dialog, in Japanese.
void PrepareApplication() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  // Looks for Qt's qtbase translation among its installed files. If there is none, load returns
  // false and those texts stay in Qt's built-in English.
  if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  }
}
