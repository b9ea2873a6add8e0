// Reads one Photo CD picture from a QIODevice for QImageReader: the whole
// file is taken into memory once and handed to the plug-in from there. The
// image comes out upright (the plug-in turns a picture scanned on its side),
// so the handler offers no transformation.
#pragma once

#include "loaders/qt/photo_cd_decoding.h"

#include <QByteArray>
#include <QImageIOHandler>
#include <QSize>

#include <optional>

class PhotoCdHandler : public QImageIOHandler {
 public:
  // Whether the device's bytes are a Photo CD picture: "PCD_IPI" at byte
  // 2048. Peeks, so the device's position stays where it was.
  static bool canRead(QIODevice* device);

  bool canRead() const override;
  bool read(QImage* image) override;

  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant& value) override;

 private:
  // The file's bytes and what the plug-in says of them, read once.
  const PhotoCdProbe& probe() const;
  // The file's name for a message, or a stand-in when the device is no file.
  QString pictureName() const;
  void reportFailure(const QString& reason) const;

  mutable PhotoCdReader reader_;
  QSize scaledSize_;
  mutable std::optional<QByteArray> file_;
  mutable std::optional<PhotoCdProbe> probe_;
  mutable QString failure_;  // the reason the last probe or read failed
};
