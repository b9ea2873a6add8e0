// The picture reader (loaders/reader) as the Qt handler uses it: a picture's
// levels and information from its bytes, and one level decoded into a QImage.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

#include <memory>

struct kelp_reader;

struct PhotoCdProbe {
  bool ok = false;
  QString reason;  // the plug-in's, when not ok
  QSize size;      // the largest stored level, upright
  // What the picture's header records, as QImage text: "ScanDate", "Film",
  // "Scanner"; a field it does not record is left out.
  QList<QPair<QString, QString>> texts;
};


struct PhotoCdDecode {
  QImage image;    // null when the picture could not be decoded
  QString reason;  // why not
};

// The plug-in, loaded when first needed: a reader serves one thread at a
// time, so each handler has its own.
class PhotoCdReader {
 public:
  PhotoCdReader();
  ~PhotoCdReader();
  PhotoCdReader(const PhotoCdReader&) = delete;
  PhotoCdReader& operator=(const PhotoCdReader&) = delete;

  PhotoCdProbe probe(const QByteArray& file);
  // The smallest stored level that covers `wish` (upright), or the largest
  // stored level for an invalid or larger wish, upright as 8-bit RGB; a
  // damaged level falls back to the next lower one, as the kelp program does.
  PhotoCdDecode decode(const QByteArray& file, QSize wish);

 private:
  // The loaded plug-in, or null with the reason in `reason`.
  kelp_reader* reader(QString& reason);

  struct Closer {
    void operator()(kelp_reader* reader) const;
  };
  std::unique_ptr<kelp_reader, Closer> reader_;
  QString openFailure_;
};
