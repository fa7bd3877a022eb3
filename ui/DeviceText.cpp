#include "ui/DeviceText.h"

#include <QStringDecoder>

QString DecodeDeviceText(const std::string& bytes) {
  QStringDecoder decoder("windows-31j");
  // Without ICU Qt knows no code page 932 by name; on Windows the system code page is
  // what the device's text was written for.
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::System);
  // A lead byte at the very end would wait for a trail byte; a line feed cannot be
  // one, so it flushes that byte out as undecodable.
  QString text = decoder(QByteArray::fromStdString(bytes + '\n'));
  text.chop(1);
  // ICU stands the SUB control character in for bytes it cannot decode.
  text.replace(QChar(0x1A), QChar::ReplacementCharacter);
  return text;
}
