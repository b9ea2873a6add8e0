/*
 * Turns a picture's bytes into header details or a decoded QImage through the C functions of the
 * picture reader. Probing and decoding both first ask one accessor for the plug-in, which opens it
 * on first use and keeps it for later calls. Failures come back as text in the result, never as
 * exceptions thrown here.
 */
#include "loaders/qt/photo_cd_decoding.h"

#include "loaders/reader/kelp_picture_reader.h"

#include <QDateTime>

namespace {

// The pointer borrows the array's own buffer, so it holds only while that array lives unchanged.
const std::uint8_t* bytesOf(const QByteArray& file) {
  return reinterpret_cast<const std::uint8_t*>(file.constData());
}

// An empty value adds no entry; `value` must not be null, since its first character is read.
void addText(QList<QPair<QString, QString>>& texts, const char* key, const char* value) {
  if (value[0] != '\0') texts.append({QString::fromLatin1(key), QString::fromUtf8(value)});
}

void releaseImage(void* image) {
  kelp_picture_image_free(static_cast<kelp_picture_image*>(image));
}

}  // namespace

void PhotoCdReader::Closer::operator()(kelp_reader* reader) const {
  kelp_reader_close(reader);
}

PhotoCdReader::PhotoCdReader() = default;
PhotoCdReader::~PhotoCdReader() = default;

kelp_reader* PhotoCdReader::reader(QString& reason) {
  // A failed opening that gave a reason is not tried again: later calls return null with the
  // stored text.
  if (!reader_ && openFailure_.isEmpty()) {
    char error[KELP_READER_TEXT_SIZE] = "";
    reader_.reset(kelp_reader_open(nullptr, error));
    if (!reader_) openFailure_ = QString::fromUtf8(error);
  }
  reason = openFailure_;
  return reader_.get();
}

PhotoCdProbe PhotoCdReader::probe(const QByteArray& file) {
  PhotoCdProbe result;
  kelp_reader* plugin = reader(result.reason);
  if (plugin == nullptr) return result;
  kelp_picture_probe probe{};
  char error[KELP_READER_TEXT_SIZE] = "";
  if (kelp_reader_probe(plugin, bytesOf(file), static_cast<std::size_t>(file.size()), &probe, error) == 0) {
    result.reason = QString::fromUtf8(error);
    return result;
  }
  result.ok = true;
  result.size = QSize(probe.width, probe.height);
  // A separate flag marks the date because 0 is itself a valid time, 1970-01-01T00:00:00Z.
  if (probe.has_date != 0)
    result.texts.append({QStringLiteral("ScanDate"),
                         QDateTime::fromSecsSinceEpoch(probe.date, Qt::UTC).toString(Qt::ISODate)});
  addText(result.texts, "Film", probe.film);
  addText(result.texts, "Medium", probe.medium);
  addText(result.texts, "Scanner", probe.scanner);
  addText(result.texts, "Photofinisher", probe.photofinisher);
  return result;
}

PhotoCdDecode PhotoCdReader::decode(const QByteArray& file, QSize wish) {
  PhotoCdDecode result;
  kelp_reader* plugin = reader(result.reason);
  if (plugin == nullptr) return result;
  // A default QSize is -1 x -1, and 256 x 0 is empty; both become 0 x 0, the request for the
  // largest stored level.
  if (!wish.isValid() || wish.isEmpty()) wish = QSize(0, 0);
  char error[KELP_READER_TEXT_SIZE] = "";
  kelp_picture_image* image = kelp_reader_load(plugin, bytesOf(file), static_cast<std::size_t>(file.size()),
                                               wish.width(), wish.height(), error);
  if (image == nullptr) {
    result.reason = QString::fromUtf8(error);
    return result;
  }
  // The QImage takes the reader's pixels over without a copy and frees them
  // with the image; should it fail to, they are freed here.
  result.image = QImage(image->pixels, image->width, image->height, image->stride, QImage::Format_RGB888,
                        releaseImage, image);
  if (result.image.isNull()) {
    kelp_picture_image_free(image);
    result.reason = QStringLiteral("out of memory for the image");
  }
  return result;
}
