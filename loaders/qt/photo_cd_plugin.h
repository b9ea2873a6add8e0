// The Qt image format plugin for Photo CD pictures: Qt asks it which files it
// can read (by the name's extension "pcd", else by the picture's signature)
// and for a handler that reads one.
#pragma once

#include <QImageIOPlugin>

class PhotoCdPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "photo_cd.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
