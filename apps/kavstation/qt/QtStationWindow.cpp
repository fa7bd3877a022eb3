/*
 * Draws the station with Qt widgets and passes the operator's input to a StationWindow, which
 * answers through the StationScreen methods overridden here. Those methods only change what is
 * shown, and they block or compare signals where a change would otherwise come back as a new
 * action. Geometry takes its own path: a resize or a new number of tiles runs Arrange, which asks
 * LayOutStation for boxes and hands the result to each tile, and the tile then divides its header
 * between name, serial and buttons. Typed keys pass an application-wide filter before the focused
 * control gets them, so a scan is noticed wherever the focus is in this window.
 */
#include "apps/kavstation/qt/QtStationWindow.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "apps/kavstation/StationLayout.h"
#include "apps/kavstation/StationTexts.h"
#include "apps/kavstation/TileColours.h"
#include "apps/windows/WindowLook.h"

namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text); }

// A path as the OS's file functions take it.
std::string FileNameText(const QString& text) { return QFile::encodeName(text).toStdString(); }

// Padded with zeros to six digits, as Qt reads the length of a "#" colour to tell its format:
// 0x0d47a1 gives "#0d47a1", where an unpadded "#d47a1" would be no colour.
QString Colour(std::uint32_t rgb) {
  return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

// The style of a tile's outcome: background and text.
QString ToneStyle(TileTone tone) {
  // A tone without colours gives an empty style, which clears the colours an earlier tone left on
  // the label.
  const std::optional<ToneColours> colours = ColoursOf(tone);
  if (!colours) return {};
  return QStringLiteral("background:%1;color:%2;")
      .arg(Colour(colours->background), Colour(colours->text));
}

// A tile's stop button and its time left, at 96 dots per inch.
constexpr int TileStopWidth = 56;
constexpr int TimeLeftWidth = 76;

QLabel* PlainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  // Device and USB texts are shown as they are, never taken for markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// A line of a tile: cut short with "…" when it is too long for the tile, whose tooltip has it
// whole.
class CutLabel final : public QLabel {
 public:
  explicit CutLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
  // The label's own text may be the cut one, so the whole text is kept apart and each cut starts
  // from it.
  void SetWhole(const QString& text) {
    whole_ = text;
    Cut();
  }

 protected:
  // Cut again from the whole text at the new width, so a label that grows gets back the words it
  // had lost.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Cut();
  }

 private:
  void Cut() { setText(fontMetrics().elidedText(whole_, Qt::ElideRight, width())); }
  QString whole_;
};

// One port's tile: name and stop button, status line, progress and time left or the last
// outcome in colour and words, the port's counts, line trouble and adapter, as many of them
// as the layout gives it lines; its tooltip has them all.
class QtTile final : public QFrame {
 public:
  // `index` is the tile's place in the list given to ShowTiles, and it is what the buttons pass
  // back to StationWindow as the port. The buttons hold `window` by reference, so it must exist
  // whenever one can be clicked.
  QtTile(QWidget* parent, std::size_t index, StationWindow& window) : QFrame(parent) {
    setObjectName(QStringLiteral("Tile%1").arg(index));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    name_ = new CutLabel(this);
    name_->setObjectName(QStringLiteral("Name%1").arg(index));
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    serial_ = new CutLabel(this);
    serial_->setObjectName(QStringLiteral("Serial%1").arg(index));
    // The same font as the name's: ShowLines measures both texts with the metrics of the name's
    // font, so a different one here would cut the serial or leave a hole after it.
    serial_->setFont(bold);
    stop_ = new QPushButton(FromUtf8(station_texts::StopPort), this);
    stop_->setObjectName(QStringLiteral("StopPort%1").arg(index));
    QObject::connect(stop_, &QPushButton::clicked, [&window, index] { window.StopPort(index); });
    // After 停止 in the order of Tab, shown only while the tile's serial can be taken back.
    takeBack_ = new QPushButton(FromUtf8(station_texts::TakeBackPort), this);
    takeBack_->setObjectName(QStringLiteral("TakeBack%1").arg(index));
    // Hidden explicitly, so showing the tile does not show the button with it; Show decides later.
    takeBack_->hide();
    QObject::connect(takeBack_, &QPushButton::clicked,
                     [&window, index] { window.TakeBackPort(index); });
    adapter_ = new CutLabel(this);
    status_ = new CutLabel(this);
    status_->setObjectName(QStringLiteral("Status%1").arg(index));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("Progress%1").arg(index));
    bar_->setRange(0, 100);
    bar_->setTextVisible(true);
    left_ = new CutLabel(this);
    left_->setObjectName(QStringLiteral("Left%1").arg(index));
    left_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    outcome_ = new CutLabel(this);
    outcome_->setObjectName(QStringLiteral("Outcome%1").arg(index));
    counts_ = new CutLabel(this);
    counts_->setObjectName(QStringLiteral("Counts%1").arg(index));
    trouble_ = new CutLabel(this);
    trouble_->setStyleSheet(QStringLiteral("color:%1;").arg(Colour(TroubleColour)));
  }

  // Takes the tile's boxes from the layout Arrange worked out. Everything gets its full place
  // here, then ShowLines hides or narrows what the present view needs. It can run before or after
  // Show, as each keeps what the other's ShowLines call needs.
  void Place(const StationLayout& layout) {
    // Puts a widget on a line, `from` pixels after its start; a negative width means up to the
    // line's end.
    const auto at = [&](QWidget* widget, TileLine line, int from, int width) {
      const LayoutBox box = layout.LineOf(line);
      widget->setGeometry(box.left + from, box.top, width < 0 ? box.width - from : width,
                          box.height);
    };
    const int stop = layout.Scaled(TileStopWidth);
    const int left = layout.Scaled(TimeLeftWidth);
    const LayoutBox header = layout.LineOf(TileLine::Header);
    // The header is filled from the right. With a header 300 wide and no scaling, the stop button
    // starts at 244, the take-back button at 184 and the name may use 240; while the take-back
    // button shows, 60 of those go to it and its gap, which leaves 180.
    at(stop_, TileLine::Header, header.width - stop, stop);
    at(takeBack_, TileLine::Header, header.width - 2 * stop - layout.Scaled(4), stop);
    nameWidth_ = header.width - stop - layout.Scaled(4);
    takeBackWidth_ = stop + layout.Scaled(4);
    // ShowLines takes the name's left, top and height from here to place the serial beside it.
    at(name_, TileLine::Header, 0, nameWidth_);
    at(status_, TileLine::Status, 0, -1);
    const LayoutBox progress = layout.LineOf(TileLine::Progress);
    at(bar_, TileLine::Progress, 0, progress.width - left - layout.Scaled(4));
    at(left_, TileLine::Progress, progress.width - left, left);
    // Shares its line with the progress bar and the time left; ShowLines shows either these or the
    // outcome, by whether a unit is in work.
    at(outcome_, TileLine::Progress, 0, -1);
    at(counts_, TileLine::Counts, 0, -1);
    at(trouble_, TileLine::Trouble, 0, -1);
    at(adapter_, TileLine::Adapter, 0, -1);
    lines_ = layout.lines;
    ShowLines();
  }

  // The view is kept, as Place calls ShowLines again after a resize when no new view comes.
  void Show(const TileView& tile) {
    shown_ = tile;
    name_->SetWhole(FromUtf8(tile.name));
    serial_->SetWhole(FromUtf8(tile.serial));
    adapter_->SetWhole(FromUtf8(tile.adapter));
    status_->SetWhole(FromUtf8(tile.status));
    // QProgressBar ignores a value outside its range, so -1 would leave the last unit's percentage
    // in the hidden bar until the next one is set.
    bar_->setValue(std::max(tile.percent, 0));
    left_->SetWhole(FromUtf8(tile.timeLeft));
    outcome_->SetWhole(FromUtf8(tile.outcome));
    outcome_->setStyleSheet(ToneStyle(tile.tone));
    counts_->SetWhole(FromUtf8(tile.counts));
    trouble_->SetWhole(FromUtf8(tile.trouble));
    stop_->setEnabled(tile.stoppable);
    takeBack_->setVisible(tile.takeBack);
    setToolTip(FromUtf8(TileTip(tile)));
    ShowLines();
  }

 private:
  // Decides which widgets show and how the header is shared, from the last view and the last
  // layout. Both Place and Show end with it, since either can change the answer.
  void ShowLines() {
    // The lines show in the order of TileLine's values: one is there when its value is below the
    // number of lines the layout gives. The enumeration's order is thus the order of importance,
    // and the header and status are not tested at all.
    const auto has = [&](TileLine line) { return static_cast<int>(line) < lines_; };
    // The name gives way to 取消 while it shows, and to the serial, which is shown whole.
    const int room = nameWidth_ - (shown_.takeBack ? takeBackWidth_ : 0);
    // Whole pixels, rounded up: a text cut to its rounded width would lose its end.
    const QFontMetricsF metrics(name_->font());
    const auto widthOf = [&](const QString& text) {
      return static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
    };
    // The serial takes its width first and the name gets the rest. With 180 of room, a serial 90
    // wide and a gap of 8, a name 120 wide is cut to 82 and the serial runs from 90 to 180. A
    // serial 200 wide gets 172, is cut itself, and leaves the name nothing.
    const QString serial = FromUtf8(shown_.serial);
    const int gap = serial.isEmpty() ? 0 : widthOf(QStringLiteral("  "));
    const int serialWidth = std::min(widthOf(serial), std::max(room - gap, 0));
    // The upper bound is kept at 0 or more, as std::clamp is undefined when it lies below the
    // lower one. Without a serial the name has the whole room.
    const int nameWidth = serial.isEmpty() ? room
                                           : std::clamp(widthOf(FromUtf8(shown_.name)), 0,
                                                        std::max(room - serialWidth - gap, 0));
    name_->resize(nameWidth, name_->height());
    serial_->setGeometry(name_->x() + nameWidth + gap, name_->y(), serialWidth, name_->height());
    serial_->setVisible(!serial.isEmpty());
    // A unit can be in work with no percentage (-1); the bar is then hidden while the time left
    // still has its place.
    bar_->setVisible(has(TileLine::Progress) && shown_.inUnit && shown_.percent >= 0);
    left_->setVisible(has(TileLine::Progress) && shown_.inUnit);
    outcome_->setVisible(has(TileLine::Progress) && !shown_.inUnit);
    counts_->setVisible(has(TileLine::Counts));
    trouble_->setVisible(has(TileLine::Trouble) && !shown_.trouble.empty());
    adapter_->setVisible(has(TileLine::Adapter));
  }

  CutLabel* name_;
  CutLabel* serial_;
  QPushButton* stop_;
  QPushButton* takeBack_;
  // Room for name and serial when no take-back button shows, and what that button takes from it,
  // its gap included. Both are 0 until the first Place.
  int nameWidth_ = 0;
  int takeBackWidth_ = 0;
  CutLabel* adapter_;
  CutLabel* status_;
  QProgressBar* bar_;
  CutLabel* left_;
  CutLabel* outcome_;
  CutLabel* counts_;
  CutLabel* trouble_;
  // The last view given to Show, from which ShowLines works.
  TileView shown_;
  int lines_ = TileLinesAll;
};

// Builds the widgets, then the StationWindow, then the connections, and sets the size last.
// Widgets made here belong to Qt's parent tree, so the pointers kept in members are never deleted
// by hand, apart from the tiles that ShowTiles replaces.
QtStationWindow::QtStationWindow(StationWindow::Host host, const StationOptions& options)
    : QWidget(nullptr) {
  setObjectName(QStringLiteral("StationWindow"));
  setWindowTitle(FromUtf8(station_texts::Title));
  QFont font;
  font.setFamilies({QString::fromUtf8(window_look::FontName), QStringLiteral("IPAPGothic")});
  font.setPixelSize(window_look::FontHeight);
  setFont(font);
  // Keys may rest with the window itself while nothing can take them, but Tab never stops there.
  setFocusPolicy(Qt::ClickFocus);
  setAcceptDrops(true);
  // The scanner types wherever the keys are.
  QApplication::instance()->installEventFilter(this);

  imageLabel_ = new QLabel(FromUtf8(station_texts::ImageLabel), this);
  imageLabel_->setObjectName(QStringLiteral("ImageLabel"));
  imagePath_ = new QLineEdit(this);
  imagePath_->setObjectName(QStringLiteral("ImagePath"));
  // A shortcut letter in the label's text moves the focus to its buddy, the path box.
  imageLabel_->setBuddy(imagePath_);
  browse_ = new QPushButton(FromUtf8(station_texts::Browse), this);
  imageAbout_ = PlainLabel(this);
  imageAbout_->setObjectName(QStringLiteral("ImageAbout"));
  imageAbout_->setWordWrap(true);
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
  again_ = new QCheckBox(FromUtf8(station_texts::Again), this);
  again_->setObjectName(QStringLiteral("Again"));
  start_ = new QPushButton(FromUtf8(station_texts::Start), this);
  start_->setObjectName(QStringLiteral("Start"));
  stop_ = new QPushButton(FromUtf8(station_texts::Stop), this);
  stop_->setObjectName(QStringLiteral("Stop"));
  notice_ = new CutLabel(this);
  notice_->setObjectName(QStringLiteral("Notice"));
  attention_ = new CutLabel(this);
  attention_->setObjectName(QStringLiteral("Attention"));
  attention_->setStyleSheet(QStringLiteral("color:%1;").arg(Colour(TroubleColour)));
  attention_->hide();

  // The day's units: their yields, per adapter, and the last ones, newest at the top.
  auto* shift = new QGroupBox(FromUtf8(station_texts::ShiftTitle), this);
  shiftTotals_ = PlainLabel(shift);
  shiftTotals_->setObjectName(QStringLiteral("ShiftTotals"));
  shiftTotals_->setWordWrap(true);
  shiftTotals_->hide();
  shiftAdapters_ = new QListWidget(shift);
  shiftAdapters_->setObjectName(QStringLiteral("ShiftAdapters"));
  shiftAdapters_->setFocusPolicy(Qt::NoFocus);
  shiftAdapters_->setSelectionMode(QAbstractItemView::NoSelection);
  // Room for about four adapters; more of them scroll.
  shiftAdapters_->setMaximumHeight(4 * (window_look::FontHeight + 6));
  shiftUnits_ = new QTableWidget(0, 4, shift);
  shiftUnits_->setObjectName(QStringLiteral("ShiftUnits"));
  shiftUnits_->setHorizontalHeaderLabels(
      {FromUtf8(station_texts::ShiftTime), FromUtf8(station_texts::ShiftPort),
       FromUtf8(station_texts::ShiftOutcome), FromUtf8(station_texts::ShiftDetail)});
  shiftUnits_->verticalHeader()->hide();
  shiftUnits_->verticalHeader()->setDefaultSectionSize(window_look::FontHeight + 4);
  // The version or error takes what is left, cut short rather than scrolled.
  shiftUnits_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Must follow the call for all columns, which would set this one back to its contents' width.
  shiftUnits_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  // A heading wider than its column shows its start, as the cells do.
  shiftUnits_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  shiftUnits_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  shiftUnits_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  shiftUnits_->setSelectionMode(QAbstractItemView::NoSelection);
  shiftUnits_->setFocusPolicy(Qt::NoFocus);
  shiftUnits_->setWordWrap(false);
  recordsLine_ = PlainLabel(shift);
  recordsLine_->setObjectName(QStringLiteral("RecordsLine"));
  recordsLine_->setWordWrap(true);
  recordsLine_->setStyleSheet(QStringLiteral("color:%1;").arg(Colour(TroubleColour)));
  recordsLine_->hide();
  auto* shiftColumn = new QVBoxLayout(shift);
  shiftColumn->setContentsMargins(4, 2, 4, 4);
  shiftColumn->addWidget(shiftTotals_);
  shiftColumn->addWidget(shiftAdapters_);
  shiftColumn->addWidget(shiftUnits_, 1);
  shiftColumn->addWidget(recordsLine_);

  // The tiles are placed by the layout, in a view that scrolls when they do not fit.
  board_ = new QWidget;
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("Tiles"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // Arrange sizes the board itself; a resizable view would stretch the board to its own size and
  // undo that.
  scroll_->setWidgetResizable(false);
  scroll_->setWidget(board_);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  panel_ = new QWidget(this);
  auto* imageRow = new QHBoxLayout;
  imageRow->addWidget(imagePath_, 1);
  imageRow->addWidget(browse_);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(portName_, 1);
  nameRow->addWidget(addPort_);
  auto* runRow = new QHBoxLayout;
  runRow->addStretch();
  runRow->addWidget(start_);
  runRow->addWidget(stop_);
  // The layout moves the widgets added to it under the panel, so Arrange needs to place only the
  // panel and the column inside follows.
  auto* choice = new QVBoxLayout(panel_);
  choice->setContentsMargins(0, 0, 0, 0);
  choice->addWidget(imageLabel_);
  choice->addLayout(imageRow);
  choice->addWidget(imageAbout_);
  choice->addWidget(portsLabel);
  choice->addWidget(ports_);
  choice->addLayout(nameRow);
  choice->addWidget(continuous_);
  choice->addWidget(again_);
  choice->addLayout(runRow);
  choice->addWidget(shift, 1);

  // The widgets come first, as StationWindow is given this object as its screen. window_ stays
  // null until its constructor has returned, which is why KeepFocusUsable and eventFilter test it.
  // The handlers connected below use it without a test and so come after it.
  window_ = std::make_unique<StationWindow>(*this, std::move(host), options);
  connect(imagePath_, &QLineEdit::editingFinished, this,
          [this] { ChooseImage(imagePath_->text()); });
  connect(browse_, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), imagePath_->text(),
        jobsOnly_ ? FromUtf8(station_texts::JobFiles) + QStringLiteral(" (*.kavjob)")
                  : FromUtf8(station_texts::ImageFiles) + QStringLiteral(" (*.kav *.KAV);;") +
                        FromUtf8(station_texts::AllFiles) + QStringLiteral(" (*)"));
    // Empty when the dialog was cancelled: the present choice stays.
    if (file.isEmpty()) return;
    imagePath_->setText(QDir::toNativeSeparators(file));
    // Choosing here also records the path, so the box's editingFinished, sent when the focus later
    // leaves it, finds nothing new.
    ChooseImage(imagePath_->text());
    imagePath_->setFocus();
  });
  connect(ports_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // The row serves as the port's index, as ShowPorts adds the items in the order of its list.
    window_->CheckPort(static_cast<std::size_t>(ports_->row(item)),
                       item->checkState() == Qt::Checked);
  });
  // Shared by the button and by Enter in the name box, which is emptied for the next port.
  const auto addPort = [this] {
    window_->AddPort(FileNameText(portName_->text().trimmed()));
    portName_->clear();
  };
  connect(addPort_, &QPushButton::clicked, this, addPort);
  connect(portName_, &QLineEdit::returnPressed, this, addPort);
  connect(continuous_, &QCheckBox::toggled, this,
          [this](bool checked) { window_->SetContinuous(checked); });
  connect(again_, &QCheckBox::toggled, this, [this](bool checked) { window_->SetAgain(checked); });
  connect(start_, &QPushButton::clicked, this, [this] { window_->Start(); });
  connect(stop_, &QPushButton::clicked, this, [this] { window_->Stop(); });
  setMinimumSize(LeastWindowWidth * 5 / 8, LeastWindowHeight * 2 / 3);
  // The tiles' smallest screen, less its task bar; no more than the screen has.
  const QSize available = screen()->availableGeometry().size();
  // On a screen with 1366 by 728 available this gives 1280 by 688: the height leaves 40 pixels
  // over, the width takes up to all there is.
  resize(std::min(1280, available.width()), std::min(720, available.height() - 40));
}

void QtStationWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

// Works out all places afresh from the window's size and the number of tiles. The layout is always
// asked for 96 dots per inch, as Qt scales widget coordinates for denser screens itself.
void QtStationWindow::Arrange() {
  const StationLayout layout = LayOutStation(width(), height(), 96, tiles_.size(),
                                             scroll_->verticalScrollBar()->sizeHint().width());
  const auto place = [](QWidget* widget, const LayoutBox& box) {
    widget->setGeometry(box.left, box.top, box.width, box.height);
  };
  place(panel_, layout.panel);
  place(scroll_, layout.tiles);
  place(notice_, layout.notice);
  place(attention_, layout.attention);
  scrolls_ = layout.Scrolls();
  // The tooltip holds the whole attention text, while the label's own may be cut, so the tooltip
  // tells whether there is anything to show. The line is for a grid that scrolls; otherwise every
  // tile is in sight.
  attention_->setVisible(scrolls_ && !attention_->toolTip().isEmpty());
  // The board gives up the scroll bar's width only when there is one, so the bar covers no tile: a
  // view 900 wide with a bar of 16 has a board of 884. The size hint is used because a hidden
  // bar's actual width says nothing.
  const int bar = layout.Scrolls() ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
  board_->resize(layout.tiles.width - bar, std::max(layout.gridHeight, 1));
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    place(tiles_[i], layout.Tile(i));
    tiles_[i]->Place(layout);
  }
}

// Members go before the QWidget base deletes the child widgets, so the StationWindow is gone when
// the tiles are deleted; a tile's destruction must not use it.
QtStationWindow::~QtStationWindow() = default;

void QtStationWindow::ChooseImage(const QString& path) {
  // Leaving the box is no new choice.
  if (path == chosen_) return;
  // Recorded before the call, so that a ShowImage made during it has the last word on what is
  // chosen.
  chosen_ = path;
  window_->ChooseImage(FileNameText(path));
}

void QtStationWindow::ShowImage(const std::string& path, const std::string& about) {
  // Compared as the OS's bytes, the form the path was passed on in. An equal path leaves the box
  // alone, and with it the cursor; a different one is recorded as chosen too, so leaving the box
  // does not choose it a second time.
  if (FileNameText(imagePath_->text()) != path) {
    chosen_ = QFile::decodeName(QByteArray::fromStdString(path));
    imagePath_->setText(chosen_);
  }
  imageAbout_->setText(FromUtf8(about));
}

void QtStationWindow::ShowPorts(const std::vector<PortChoice>& ports) {
  // Filling the list emits itemChanged for the check states, which would reach CheckPort as if the
  // operator had ticked each port.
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
                                                         addPort_, continuous_, again_}) {
    choice->setEnabled(controls.choosing);
  }
  // Read when the browse dialog opens, to choose its file filter.
  jobsOnly_ = controls.jobsOnly;
  imageLabel_->setText(FromUtf8(controls.imageLabel));
  // Setting the boxes from the controls must not come back as SetContinuous or SetAgain, so their
  // signals are blocked until this method ends.
  const QSignalBlocker quiet(continuous_);
  continuous_->setChecked(controls.continuous);
  const QSignalBlocker quietAgain(again_);
  again_->setChecked(controls.again);
  start_->setEnabled(controls.canStart);
  stop_->setEnabled(controls.canStop);
  // Last, when every control has its new state: the focus may sit on one just disabled, and its
  // new place must already be enabled to take it.
  KeepFocusUsable();
}

// Tiles are kept while their number stays the same and only get new views; another number replaces
// them all, as each is bound to its index.
void QtStationWindow::ShowTiles(const std::vector<TileView>& tiles) {
  if (tiles.size() != tiles_.size()) {
    for (QtTile* tile : tiles_) delete tile;
    tiles_.clear();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      tiles_.push_back(new QtTile(board_, i, *window_));
      // A child added to a parent that is already visible stays hidden until it is shown.
      tiles_.back()->show();
    }
    // New tiles need their places before their views, since the texts are cut to the labels'
    // widths.
    Arrange();
  }
  for (std::size_t i = 0; i < tiles.size(); ++i) tiles_[i]->Show(tiles[i]);
  // The focus may have been on a deleted tile's button, or on one that has just been disabled or
  // hidden.
  KeepFocusUsable();
}

void QtStationWindow::ShowAttention(const std::string& text) {
  attention_->SetWhole(FromUtf8(text));
  // Arrange reads this tooltip to learn whether there is a text, so it must be set even while the
  // line is hidden.
  attention_->setToolTip(FromUtf8(text));
  attention_->setVisible(scrolls_ && !text.empty());
}

void QtStationWindow::ShowNotice(const std::string& text) {
  notice_->SetWhole(FromUtf8(text));
  notice_->setToolTip(FromUtf8(text));
}

void QtStationWindow::ShowShift(const ShiftView& shift) {
  shiftTotals_->setText(FromUtf8(shift.totals));
  shiftTotals_->setVisible(!shift.totals.empty());
  shiftAdapters_->clear();
  for (const ShiftAdapter& adapter : shift.adapters) {
    shiftAdapters_->addItem(FromUtf8(adapter.Line()));
  }
  shiftUnits_->setRowCount(static_cast<int>(shift.units.size()));
  for (std::size_t i = 0; i < shift.units.size(); ++i) {
    const ShiftUnit& unit = shift.units[i];
    // In the order of the table's headings; the tests for columns 2 and 3 below rely on it.
    const std::string cells[] = {unit.time, unit.port, unit.outcome, unit.detail};
    for (int column = 0; column < 4; ++column) {
      auto* item = new QTableWidgetItem(FromUtf8(cells[column]));
      // A version or an error cut short in its column.
      if (column == 3) item->setToolTip(item->text());
      // Only the outcome's cell is coloured; a waiting tone has no colours and keeps the table's
      // own.
      if (const std::optional<ToneColours> colours = ColoursOf(unit.tone); column == 2 && colours) {
        item->setBackground(QColor(Colour(colours->background)));
        item->setForeground(QColor(Colour(colours->text)));
      }
      // The table owns the item and deletes the one it replaces, so rows that stay need no
      // clearing first.
      shiftUnits_->setItem(static_cast<int>(i), column, item);
    }
  }
}

void QtStationWindow::ShowRecordsLine(const std::string& text) {
  recordsLine_->setText(FromUtf8(text));
  recordsLine_->setVisible(!text.empty());
}

void QtStationWindow::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, FromUtf8(station_texts::ErrorTitle), FromUtf8(text),
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  // Returns when the operator has closed the box. Events run meanwhile, so posted and delayed
  // calls can still change the window behind it.
  box.exec();
}

void QtStationWindow::Focus(StationFocus focus) {
  switch (focus) {
    case StationFocus::Start:
      start_->setFocus();
      break;
    case StationFocus::Image:
      imagePath_->setFocus();
      break;
    case StationFocus::Stop:
      stop_->setFocus();
      break;
    case StationFocus::Window:
      setFocus();
      break;
  }
}

// Keys never stay with a control that cannot take them, nor with the window itself while a
// control can.
void QtStationWindow::KeepFocusUsable() {
  if (!window_) return;
  // The window's own focusWidget also answers while the window is inactive, so the focus is put
  // right before the operator returns to it.
  const QWidget* focus = focusWidget();
  if (focus == nullptr || focus == this || !focus->isEnabled() || !focus->isVisible()) {
    Focus(window_->FocusTarget());
  }
}

// Queued even when called from the window's own thread: the call runs later from the event loop,
// in the window's thread, and is dropped if the window is destroyed first.
void QtStationWindow::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void QtStationWindow::Later(std::chrono::milliseconds delay, std::function<void()> call) {
  // With the window as context, a call still waiting when the window is destroyed is not made.
  QTimer::singleShot(delay, this, std::move(call));
}

// Each key once, where it first arrives: the control with the focus, in this window.
bool QtStationWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !window_) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Qt offers a key nobody accepted to the parents in turn, and each offer passes this filter;
  // taking only the one for the focused widget counts the key once. isAncestorOf stops at window
  // borders, so keys typed in a message box or file dialog do not count.
  if (widget == nullptr || widget != QApplication::focusWidget() ||
      (widget != this && !isAncestorOf(widget))) {
    return false;
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    // True swallows the Enter that ends a scan, so it neither presses the focused button nor
    // reaches keyPressEvent and starts a run.
    return window_->EnterEndsScan();
  }
  const QString text = key->text();
  // Keys such as Shift give no text, and Tab or Backspace give control characters; neither belongs
  // to a scan. The key still goes on to the focused control.
  if (!text.isEmpty() && text.at(0).isPrint()) window_->Typed(text.toStdString());
  return false;
}

// Gets the keys the focused control did not accept. A line edit passes Enter on after its own
// signals, so the name box has already added its port and the image box has already chosen its
// path by then.
void QtStationWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter presses the button with the focus; in the port's name box it adds the port and
      // starts nothing; elsewhere it starts.
      if (auto* button = qobject_cast<QAbstractButton*>(focusWidget());
          button && button->isEnabled()) {
        // A held Enter presses the button once; its repeats end here without counting as Enter for
        // the station.
        if (!event->isAutoRepeat()) button->click();
      } else if (focusWidget() != portName_) {
        window_->Key(StationKey::Enter, event->isAutoRepeat());
      }
      break;
    case Qt::Key_Escape:
      window_->Key(StationKey::Escape, event->isAutoRepeat());
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

// Every way of closing comes here, Close() from the StationWindow included; a refusal leaves the
// window open.
void QtStationWindow::closeEvent(QCloseEvent* event) { event->setAccepted(window_->CloseQuery()); }

void QtStationWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Qt delivers no drop when the drag was not accepted here, so dropEvent does not ask again
  // whether a choice is allowed.
  if (window_->Controls().choosing && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void QtStationWindow::dropEvent(QDropEvent* event) {
  // The first local file is taken and the rest are ignored; links to other places are passed over.
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    imagePath_->setText(QDir::toNativeSeparators(url.toLocalFile()));
    ChooseImage(imagePath_->text());
    event->acceptProposedAction();
    return;
  }
}
