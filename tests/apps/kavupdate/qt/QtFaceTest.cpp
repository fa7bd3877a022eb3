// What only the Qt face can get wrong: Qt's own texts, markup in a label, and the drawing
// of the bevel.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "apps/kavupdate/qt/QtWizard.h"

TEST(QtFace, QtsOwnTextsAreJapanese) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("エラー"), QStringLiteral("x"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
  QDialogButtonBox buttons(QDialogButtonBox::Open);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text(), QStringLiteral("開く"));
}

TEST(QtFace, BevelIsALineAlongTheTopOfTheStrip) {
  TQtWizard window({"kavupdate"}, {});
  auto* bevel = window.findChild<QWidget*>(QStringLiteral("Bevel1"));
  ASSERT_TRUE(bevel);
  const QImage drawn = bevel->grab().toImage();
  const QRgb background = window.palette().color(QPalette::Window).rgb();
  EXPECT_EQ(drawn.pixel(10, 0), window.palette().color(QPalette::Dark).rgb());
  for (int y = 2; y < drawn.height(); ++y) {
    EXPECT_EQ(drawn.pixel(10, y), background) << "row " << y;
  }
}

// The completion page shows the device's version line: "<img src=...>" or "<a href=...>"
// from a device is text, never markup.
TEST(QtFace, LabelsShowTextAsItIs) {
  TQtWizard window({"kavupdate"}, {});
  const QList<QLabel*> labels = window.findChildren<QLabel*>();
  ASSERT_FALSE(labels.empty());
  for (const QLabel* label : labels) {
    if (!label->pixmap().isNull()) continue;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
}
