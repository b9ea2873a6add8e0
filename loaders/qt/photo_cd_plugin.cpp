#include "loaders/qt/photo_cd_plugin.h"

#include "loaders/qt/photo_cd_handler.h"

// As Qt's own plugins answer: a format named "pcd" is taken at its word, a
// format named otherwise is not ours, and an unnamed one is recognised by the
// device's bytes.
QImageIOPlugin::Capabilities PhotoCdPlugin::capabilities(QIODevice* device, const QByteArray& format) const {
  if (format == "pcd") return CanRead;
  if (!format.isEmpty() || device == nullptr || !device->isReadable()) return {};
  return PhotoCdHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler* PhotoCdPlugin::create(QIODevice* device, const QByteArray&) const {
  auto* handler = new PhotoCdHandler;
  handler->setDevice(device);
  handler->setFormat("pcd");
  return handler;
}
