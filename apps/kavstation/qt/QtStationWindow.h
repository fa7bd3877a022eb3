#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "apps/kavstation/StationWindow.h"

class CutLabel;
class QCheckBox;
class QScrollArea;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QtTile;

// kavstation's Qt face: the wizard's font, the choice of image, ports and mode in a panel on
// the left with the day's units from the records under it, a grid of tiles, one per port,
// beside it, placed by StationLayout. It shows what StationWindow tells it and forwards every
// action there.
class QtStationWindow final : public QWidget, public StationScreen {
 public:
  QtStationWindow(StationWindow::Host host, const StationOptions& options);
  ~QtStationWindow() override;

  StationWindow& Behaviour() { return *window_; }

  void ShowImage(const std::string& path, const std::string& about) override;
  void ShowPorts(const std::vector<PortChoice>& ports) override;
  void ShowControls(const StationControls& controls) override;
  void ShowTiles(const std::vector<TileView>& tiles) override;
  void ShowNotice(const std::string& text) override;
  void ShowAttention(const std::string& text) override;
  void ShowShift(const ShiftView& shift) override;
  void ShowRecordsLine(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void Focus(StationFocus focus) override;
  void Close() override { close(); }
  void Post(std::function<void()> call) override;
  void Later(std::chrono::milliseconds delay, std::function<void()> call) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void ChooseImage(const QString& path);
  void Arrange();
  void KeepFocusUsable();

  QLabel* imageLabel_;
  QLineEdit* imagePath_;
  QLabel* imageAbout_;
  QListWidget* ports_;
  QLineEdit* portName_;
  QPushButton* addPort_;
  QPushButton* browse_;
  QCheckBox* again_ = nullptr;
  QCheckBox* continuous_;
  QPushButton* start_;
  QPushButton* stop_;
  QWidget* panel_;
  QScrollArea* scroll_;
  QWidget* board_;
  CutLabel* notice_;
  CutLabel* attention_;
  bool scrolls_ = false;
  QLabel* shiftTotals_;
  QListWidget* shiftAdapters_;
  QTableWidget* shiftUnits_;
  QLabel* recordsLine_;
  std::vector<QtTile*> tiles_;
  QString chosen_;
  // The dialog offers jobs alone (production mode).
  bool jobsOnly_ = false;
  std::unique_ptr<StationWindow> window_;
};
