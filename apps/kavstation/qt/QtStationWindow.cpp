#include "apps/kavstation/qt/QtStationWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "apps/kavstation/StationTexts.h"
#include "apps/kavstation/TileColours.h"
#include "apps/windows/WindowLook.h"

namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text); }

// A path as the OS's file functions take it.
std::string FileNameText(const QString& text) { return QFile::encodeName(text).toStdString(); }

QString Colour(std::uint32_t rgb) {
  return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

// The style of a tile's outcome: background and text.
QString ToneStyle(TileTone tone) {
  const std::optional<ToneColours> colours = ColoursOf(tone);
  if (!colours) return {};
  return QStringLiteral("background:%1;color:%2;")
      .arg(Colour(colours->background), Colour(colours->text));
}

QLabel* PlainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  // Device and USB texts are shown as they are, never taken for markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// Four across: sixteen ports fit a 1366 x 768 screen.
constexpr int TileColumns = 4;

// One port's tile: name and adapter, status line, progress and time left, the last outcome
// in colour and words, the port's counts and line trouble, and a stop button of its own.
class QtTile final : public QFrame {
 public:
  QtTile(QWidget* parent, std::size_t index, StationWindow& window) : QFrame(parent) {
    setObjectName(QStringLiteral("Tile%1").arg(index));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMinimumWidth(280);
    // Every tile as wide as its column, whatever its texts say.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setVerticalSpacing(1);
    name_ = PlainLabel(this);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    stop_ = new QPushButton(FromUtf8(station_texts::StopPort), this);
    stop_->setObjectName(QStringLiteral("StopPort%1").arg(index));
    QObject::connect(stop_, &QPushButton::clicked, [&window, index] { window.StopPort(index); });
    adapter_ = PlainLabel(this);
    status_ = PlainLabel(this);
    status_->setObjectName(QStringLiteral("Status%1").arg(index));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("Progress%1").arg(index));
    bar_->setRange(0, 100);
    bar_->setTextVisible(true);
    left_ = PlainLabel(this);
    outcome_ = PlainLabel(this);
    outcome_->setObjectName(QStringLiteral("Outcome%1").arg(index));
    outcome_->setWordWrap(true);
    counts_ = PlainLabel(this);
    trouble_ = PlainLabel(this);
    trouble_->setStyleSheet(QStringLiteral("color:%1;").arg(Colour(TroubleColour)));
    trouble_->setWordWrap(true);
    layout->addWidget(name_, 0, 0);
    layout->addWidget(stop_, 0, 1);
    layout->addWidget(adapter_, 1, 0, 1, 2);
    layout->addWidget(status_, 2, 0, 1, 2);
    layout->addWidget(bar_, 3, 0);
    layout->addWidget(left_, 3, 1);
    layout->addWidget(outcome_, 4, 0, 1, 2);
    layout->addWidget(counts_, 5, 0, 1, 2);
    layout->addWidget(trouble_, 6, 0, 1, 2);
  }

  void Show(const TileView& tile) {
    name_->setText(FromUtf8(tile.name));
    adapter_->setText(FromUtf8(tile.adapter));
    status_->setText(FromUtf8(tile.status));
    bar_->setVisible(tile.percent >= 0);
    bar_->setValue(std::max(tile.percent, 0));
    left_->setText(FromUtf8(tile.timeLeft));
    outcome_->setText(FromUtf8(tile.outcome));
    outcome_->setStyleSheet(ToneStyle(tile.tone));
    counts_->setText(FromUtf8(tile.counts));
    trouble_->setText(FromUtf8(tile.trouble));
    trouble_->setVisible(!tile.trouble.empty());
    stop_->setEnabled(tile.stoppable);
  }

 private:
  QLabel* name_;
  QPushButton* stop_;
  QLabel* adapter_;
  QLabel* status_;
  QProgressBar* bar_;
  QLabel* left_;
  QLabel* outcome_;
  QLabel* counts_;
  QLabel* trouble_;
};

QtStationWindow::QtStationWindow(StationWindow::Host host, const StationOptions& options)
    : QWidget(nullptr) {
  Q_INIT_RESOURCE(Wizard);
  setObjectName(QStringLiteral("StationWindow"));
  setWindowTitle(FromUtf8(station_texts::Title));
  QFont font;
  font.setFamilies({QString::fromUtf8(window_look::FontName), QStringLiteral("IPAPGothic")});
  font.setPixelSize(window_look::FontHeight);
  setFont(font);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);

  auto* strip = new QLabel(this);
  strip->setPixmap(QPixmap(QStringLiteral(":/Wizard.bmp")));
  strip->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  strip->setAlignment(Qt::AlignTop);

  auto* imageLabel = new QLabel(FromUtf8(station_texts::ImageLabel), this);
  imagePath_ = new QLineEdit(this);
  imagePath_->setObjectName(QStringLiteral("ImagePath"));
  imageLabel->setBuddy(imagePath_);
  browse_ = new QPushButton(FromUtf8(station_texts::Browse), this);
  imageAbout_ = PlainLabel(this);
  imageAbout_->setObjectName(QStringLiteral("ImageAbout"));
  auto* portsLabel = new QLabel(FromUtf8(station_texts::PortsLabel), this);
  ports_ = new QListWidget(this);
  ports_->setObjectName(QStringLiteral("Ports"));
  ports_->setMaximumHeight(72);
  portsLabel->setBuddy(ports_);
  portName_ = new QLineEdit(this);
  portName_->setObjectName(QStringLiteral("PortName"));
  portName_->setPlaceholderText(
      FromUtf8(std::string(station_texts::PortNameHint) + "/dev/ttyUSB0"));
  addPort_ = new QPushButton(FromUtf8(station_texts::AddPort), this);
  continuous_ = new QCheckBox(FromUtf8(station_texts::Continuous), this);
  continuous_->setObjectName(QStringLiteral("Continuous"));
  start_ = new QPushButton(FromUtf8(station_texts::Start), this);
  start_->setObjectName(QStringLiteral("Start"));
  stop_ = new QPushButton(FromUtf8(station_texts::Stop), this);
  stop_->setObjectName(QStringLiteral("Stop"));
  notice_ = PlainLabel(this);
  notice_->setObjectName(QStringLiteral("Notice"));

  // The day's units: per adapter, and the last ones, newest at the top.
  auto* shift = new QGroupBox(FromUtf8(station_texts::ShiftTitle), this);
  // As high as the choice beside it: the tiles keep the rest.
  shift->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  shiftAdapters_ = new QListWidget(shift);
  shiftAdapters_->setObjectName(QStringLiteral("ShiftAdapters"));
  shiftAdapters_->setFocusPolicy(Qt::NoFocus);
  shiftAdapters_->setSelectionMode(QAbstractItemView::NoSelection);
  shiftAdapters_->setFixedWidth(230);
  shiftUnits_ = new QTableWidget(0, 4, shift);
  shiftUnits_->setObjectName(QStringLiteral("ShiftUnits"));
  shiftUnits_->setHorizontalHeaderLabels(
      {FromUtf8(station_texts::ShiftTime), FromUtf8(station_texts::ShiftPort),
       FromUtf8(station_texts::ShiftOutcome), FromUtf8(station_texts::ShiftDetail)});
  shiftUnits_->verticalHeader()->hide();
  shiftUnits_->verticalHeader()->setDefaultSectionSize(window_look::FontHeight + 4);
  // The version or error takes what is left, cut short rather than scrolled.
  shiftUnits_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  shiftUnits_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  shiftUnits_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  shiftUnits_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  shiftUnits_->setSelectionMode(QAbstractItemView::NoSelection);
  shiftUnits_->setFocusPolicy(Qt::NoFocus);
  shiftUnits_->setWordWrap(false);
  auto* shiftRow = new QHBoxLayout(shift);
  shiftRow->setContentsMargins(4, 2, 4, 4);
  shiftRow->addWidget(shiftAdapters_);
  shiftRow->addWidget(shiftUnits_, 1);

  auto* tiles = new QWidget(this);
  grid_ = new QGridLayout(tiles);
  grid_->setSpacing(4);
  grid_->setAlignment(Qt::AlignTop);
  for (int column = 0; column < TileColumns; ++column) grid_->setColumnStretch(column, 1);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(tiles);
  scroll->setFocusPolicy(Qt::NoFocus);

  auto* imageRow = new QHBoxLayout;
  imageRow->addWidget(imageLabel);
  imageRow->addWidget(imagePath_, 1);
  imageRow->addWidget(browse_);
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(portsLabel, 0, Qt::AlignTop);
  portRow->addWidget(ports_, 1);
  auto* nameColumn = new QVBoxLayout;
  nameColumn->addWidget(portName_);
  nameColumn->addWidget(addPort_, 0, Qt::AlignLeft);
  nameColumn->addStretch();
  portRow->addLayout(nameColumn);
  auto* runRow = new QHBoxLayout;
  runRow->addWidget(continuous_);
  runRow->addStretch();
  runRow->addWidget(start_);
  runRow->addWidget(stop_);
  auto* choice = new QVBoxLayout;
  choice->addLayout(imageRow);
  choice->addWidget(imageAbout_);
  choice->addLayout(portRow);
  choice->addLayout(runRow);
  auto* top = new QHBoxLayout;
  top->addLayout(choice, 1);
  top->addWidget(shift, 1);
  auto* right = new QVBoxLayout;
  right->addLayout(top);
  right->addWidget(scroll, 1);
  right->addWidget(notice_);
  auto* whole = new QHBoxLayout(this);
  whole->addWidget(strip, 0, Qt::AlignTop);
  whole->addLayout(right, 1);

  window_ = std::make_unique<StationWindow>(*this, std::move(host), options);
  connect(imagePath_, &QLineEdit::editingFinished, this,
          [this] { ChooseImage(imagePath_->text()); });
  connect(browse_, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), imagePath_->text(),
        jobsOnly_ ? FromUtf8(station_texts::JobFiles) + QStringLiteral(" (*.kavjob)")
                  : FromUtf8(station_texts::ImageFiles) + QStringLiteral(" (*.kav *.KAV);;") +
                        FromUtf8(station_texts::AllFiles) + QStringLiteral(" (*)"));
    if (file.isEmpty()) return;
    imagePath_->setText(QDir::toNativeSeparators(file));
    ChooseImage(imagePath_->text());
    imagePath_->setFocus();
  });
  connect(ports_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    window_->CheckPort(static_cast<std::size_t>(ports_->row(item)),
                       item->checkState() == Qt::Checked);
  });
  const auto addPort = [this] {
    window_->AddPort(FileNameText(portName_->text().trimmed()));
    portName_->clear();
  };
  connect(addPort_, &QPushButton::clicked, this, addPort);
  connect(portName_, &QLineEdit::returnPressed, this, addPort);
  connect(continuous_, &QCheckBox::toggled, this,
          [this](bool checked) { window_->SetContinuous(checked); });
  connect(start_, &QPushButton::clicked, this, [this] { window_->Start(); });
  connect(stop_, &QPushButton::clicked, this, [this] { window_->Stop(); });
  resize(1280, 720);
}

QtStationWindow::~QtStationWindow() = default;

void QtStationWindow::ChooseImage(const QString& path) {
  // Leaving the box is no new choice.
  if (path == chosen_) return;
  chosen_ = path;
  window_->ChooseImage(FileNameText(path));
}

void QtStationWindow::ShowImage(const std::string& path, const std::string& about) {
  if (FileNameText(imagePath_->text()) != path) {
    chosen_ = QFile::decodeName(QByteArray::fromStdString(path));
    imagePath_->setText(chosen_);
  }
  imageAbout_->setText(FromUtf8(about));
}

void QtStationWindow::ShowPorts(const std::vector<PortChoice>& ports) {
  const QSignalBlocker quiet(ports_);
  ports_->clear();
  for (const PortChoice& port : ports) {
    auto* item = new QListWidgetItem(FromUtf8(port.label), ports_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(port.checked ? Qt::Checked : Qt::Unchecked);
  }
}

void QtStationWindow::ShowControls(const StationControls& controls) {
  for (QWidget* choice : std::initializer_list<QWidget*>{imagePath_, browse_, ports_, portName_,
                                                         addPort_, continuous_}) {
    choice->setEnabled(controls.choosing);
  }
  jobsOnly_ = controls.jobsOnly;
  const QSignalBlocker quiet(continuous_);
  continuous_->setChecked(controls.continuous);
  start_->setEnabled(controls.canStart);
  stop_->setEnabled(controls.canStop);
}

void QtStationWindow::ShowTiles(const std::vector<TileView>& tiles) {
  if (tiles.size() != tiles_.size()) {
    for (QtTile* tile : tiles_) delete tile;
    tiles_.clear();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      tiles_.push_back(new QtTile(grid_->parentWidget(), i, *window_));
      grid_->addWidget(tiles_.back(), static_cast<int>(i) / TileColumns,
                       static_cast<int>(i) % TileColumns);
    }
  }
  for (std::size_t i = 0; i < tiles.size(); ++i) tiles_[i]->Show(tiles[i]);
}

void QtStationWindow::ShowNotice(const std::string& text) { notice_->setText(FromUtf8(text)); }

void QtStationWindow::ShowShift(const ShiftView& shift) {
  shiftAdapters_->clear();
  for (const ShiftAdapter& adapter : shift.adapters) {
    shiftAdapters_->addItem(FromUtf8(adapter.Line()));
  }
  shiftUnits_->setRowCount(static_cast<int>(shift.units.size()));
  for (std::size_t i = 0; i < shift.units.size(); ++i) {
    const ShiftUnit& unit = shift.units[i];
    const std::string cells[] = {unit.time, unit.port, unit.outcome, unit.detail};
    for (int column = 0; column < 4; ++column) {
      auto* item = new QTableWidgetItem(FromUtf8(cells[column]));
      if (const std::optional<ToneColours> colours = ColoursOf(unit.tone); column == 2 && colours) {
        item->setBackground(QColor(Colour(colours->background)));
        item->setForeground(QColor(Colour(colours->text)));
      }
      shiftUnits_->setItem(static_cast<int>(i), column, item);
    }
  }
}

void QtStationWindow::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, FromUtf8(station_texts::ErrorTitle), FromUtf8(text),
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void QtStationWindow::Focus(StationFocus focus) {
  if (focus == StationFocus::Start) {
    start_->setFocus();
  } else {
    setFocus();
  }
}

void QtStationWindow::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void QtStationWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter in the port's name box adds the port; it starts nothing.
      if (focusWidget() != portName_) window_->Key(StationKey::Enter, event->isAutoRepeat());
      break;
    case Qt::Key_Escape:
      window_->Key(StationKey::Escape, event->isAutoRepeat());
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

void QtStationWindow::closeEvent(QCloseEvent* event) { event->setAccepted(window_->CloseQuery()); }

void QtStationWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (window_->Controls().choosing && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void QtStationWindow::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    imagePath_->setText(QDir::toNativeSeparators(url.toLocalFile()));
    ChooseImage(imagePath_->text());
    event->acceptProposedAction();
    return;
  }
}
