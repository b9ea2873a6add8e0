#include "loaders/qt/photo_cd_handler.h"

#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QVariant>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(photoCdLog, "kelp.photocd", QtWarningMsg)

namespace {

constexpr qint64 signatureOffset = 2048;
constexpr char signature[] = "PCD_IPI";
constexpr qint64 signatureLength = sizeof signature - 1;

// "Key: value" pairs separated by blank lines, as QImageReader::text() parses
// the Description option; a key holds no space.
QString descriptionOf(const QList<QPair<QString, QString>>& texts) {
  QString description;
  for (const auto& [key, value] : texts) {
    if (!description.isEmpty()) description += QStringLiteral("\n\n");
    description += key + QStringLiteral(": ") + value;
  }
  return description;
}

// A Photo CD picture with every level stays under 10 MB. A file named .pcd
// that is larger is no picture, and is not taken into memory whole.
constexpr qint64 largestPicture = qint64{64} << 20;

// The device's bytes from where it stands: a file in one read into a buffer
// of its size, a device of unknown size in pieces, so that neither is taken
// in past the bound. False, with the reason, when there are more.
bool readPicture(QIODevice* device, QByteArray& bytes, QString& reason) {
  if (device == nullptr) return true;
  if (!device->isSequential() && device->size() - device->pos() <= largestPicture) {
    bytes.resize(static_cast<int>(device->size() - device->pos()));
    bytes.resize(static_cast<int>(std::max<qint64>(device->read(bytes.data(), bytes.size()), 0)));
    return true;
  }
  constexpr qint64 piece = qint64{1} << 20;
  while (device->isSequential() && bytes.size() <= largestPicture) {
    const QByteArray more = device->read(piece);
    if (more.isEmpty()) break;
    bytes += more;
  }
  if (bytes.size() <= largestPicture && device->isSequential()) return true;
  reason = QStringLiteral("The file is larger than any Photo CD picture (more than %1 MB)").arg(largestPicture >> 20);
  return false;
}

}  // namespace

bool PhotoCdHandler::canRead(QIODevice* device) {
  if (device == nullptr) return false;
  const QByteArray start = device->peek(signatureOffset + signatureLength);
  return start.size() == signatureOffset + signatureLength &&
         std::memcmp(start.constData() + signatureOffset, signature, signatureLength) == 0;
}

bool PhotoCdHandler::canRead() const {
  // Once the file has been taken in, the device no longer shows its start.
  if (file_) return probe_ ? probe_->ok : true;
  if (!canRead(device())) return false;
  const_cast<PhotoCdHandler*>(this)->setFormat("pcd");
  return true;
}

const PhotoCdProbe& PhotoCdHandler::probe() const {
  if (!probe_) {
    file_.emplace();
    QString reason;
    if (readPicture(device(), *file_, reason)) {
      probe_ = reader_.probe(*file_);
    } else {
      file_->clear();
      probe_.emplace();
      probe_->reason = reason;
    }
    if (!probe_->ok) reportFailure(probe_->reason);
  }
  return *probe_;
}

bool PhotoCdHandler::read(QImage* image) {
  const PhotoCdProbe& picture = probe();
  if (!picture.ok) return false;
  PhotoCdDecode decode = reader_.decode(*file_, scaledSize_);
  if (decode.image.isNull()) {
    reportFailure(decode.reason);
    return false;
  }
  // As Qt's JPEG reader does: the stored level nearest above the wish is
  // decoded, then scaled to exactly the size asked.
  if (scaledSize_.isValid() && decode.image.size() != scaledSize_)
    decode.image = decode.image.scaled(scaledSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  for (const auto& [key, value] : picture.texts) decode.image.setText(key, value);
  *image = std::move(decode.image);
  return true;
}

QString PhotoCdHandler::pictureName() const {
  if (auto* file = qobject_cast<QFile*>(device()); file != nullptr && !file->fileName().isEmpty())
    return file->fileName();
  return QStringLiteral("Photo CD picture");
}

// QImageReader::errorString() tells only that the image data could not be
// read; the plug-in's reason goes to Qt's message log, where Qt's own readers
// put theirs, and into the Description text under "Error".
void PhotoCdHandler::reportFailure(const QString& reason) const {
  failure_ = reason;
  qCWarning(photoCdLog, "%s: %s", qUtf8Printable(pictureName()), qUtf8Printable(reason));
}

bool PhotoCdHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ScaledSize || option == ImageFormat || option == Description;
}

QVariant PhotoCdHandler::option(ImageOption option) const {
  switch (option) {
    case Size: {
      const PhotoCdProbe& picture = probe();
      return picture.ok ? QVariant(picture.size) : QVariant();
    }
    case ScaledSize:
      return scaledSize_;
    case ImageFormat:
      return QImage::Format_RGB888;
    case Description: {
      QList<QPair<QString, QString>> texts = probe().texts;
      if (!failure_.isEmpty()) texts.append({QStringLiteral("Error"), failure_});
      return descriptionOf(texts);
    }
    default:
      return {};
  }
}

void PhotoCdHandler::setOption(ImageOption option, const QVariant& value) {
  if (option == ScaledSize) scaledSize_ = value.toSize();
}
