// The Qt plugin as a Qt program meets it: pictures made by pcdwrite are read
// through QImageReader, with QT_PLUGIN_PATH at the build's plugin folder, and
// compared pixel by pixel with what `kelp convert` writes for the same level.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <thread>
#include <vector>

namespace {

const QString binDir = QStringLiteral(KELP_BIN_DIR);

// Runs one of the build's programs; its standard error, or a failure.
QString runProgram(const QString& name, const QStringList& arguments, bool mustSucceed = true) {
  QProcess process;
  process.start(binDir + QLatin1Char('/') + name, arguments);
  if (!process.waitForFinished(-1)) return QStringLiteral("%1 did not run").arg(name);
  const QString errors = QString::fromUtf8(process.readAllStandardError());
  if (mustSucceed && (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0))
    qFatal("%s %s failed: %s", qPrintable(name), qPrintable(arguments.join(' ')), qPrintable(errors));
  return errors;
}

// Where two images first differ, or empty when they are the same picture.
QString firstDifference(const QImage& actual, const QImage& expected) {
  if (actual.size() != expected.size())
    return QStringLiteral("size %1x%2, expected %3x%4")
        .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
  const QImage a = actual.convertToFormat(QImage::Format_RGB888);
  const QImage e = expected.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.constScanLine(y), e.constScanLine(y), static_cast<std::size_t>(a.width()) * 3) == 0) continue;
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != e.pixel(x, y))
        return QStringLiteral("pixel (%1, %2) is %3, expected %4")
            .arg(x).arg(y).arg(a.pixel(x, y), 8, 16).arg(e.pixel(x, y), 8, 16);
    }
  }
  return {};
}

// Collects what the plugin tells Qt's message log.
QStringList loggedWarnings;
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtWarningMsg) loggedWarnings.append(message);
}

}  // namespace

class PhotoCdReaderTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder_;

  QString path(const QString& name) const { return folder_.filePath(name); }

  // A picture written by pcdwrite with `options`, named after them.
  QString picture(const QStringList& options) {
    QString name = options.join(QLatin1Char('_')).remove(QLatin1Char('-')).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString file = path((name.isEmpty() ? QStringLiteral("plain") : name) + QStringLiteral(".pcd"));
    if (!QFile::exists(file)) runProgram(QStringLiteral("pcdwrite"), QStringList{file} + options);
    return file;
  }

  // What `kelp convert` writes for the picture with `options`, read back. A
  // picture saved below a damaged level makes kelp exit with a status of its
  // own, and is written all the same.
  QImage converted(const QString& picture, const QStringList& options) {
    const QString bmp = path(QStringLiteral("expected.bmp"));
    QFile::remove(bmp);
    runProgram(QStringLiteral("kelp"), QStringList{QStringLiteral("convert"), QStringLiteral("-q"), picture,
                                                   QStringLiteral("--format"), QStringLiteral("bmp"),
                                                   QStringLiteral("-o"), bmp} + options,
               false);
    QImage image(bmp, "bmp");
    if (image.isNull()) qFatal("cannot read back %s", qPrintable(bmp));
    return image;
  }

 private slots:
  void initTestCase() {
    QVERIFY(folder_.isValid());
    // The handler must come from the build tree: no other reader of the
    // format may answer in its place.
    QVERIFY(QImageReader::supportedImageFormats().contains("pcd"));
    QVERIFY(QImageReader::supportedMimeTypes().contains("image/x-photo-cd"));
  }

  // A table of pictures and the image each reads as: the level `kelp
  // convert` writes with the given options, at its size upright.
  void readsTheProgramsPixels_data() {
    QTest::addColumn<QStringList>("pictureOptions");
    QTest::addColumn<QSize>("scaledSize");
    QTest::addColumn<QStringList>("convertOptions");
    QTest::addColumn<QSize>("size");
    const QStringList largest;
    QTest::newRow("Base picture") << QStringList{"--levels", "base"} << QSize() << largest << QSize(768, 512);
    QTest::newRow("4Base, turned right") << QStringList{"--levels", "4base", "--orientation", "1", "--pattern", "edges"}
                                         << QSize() << largest << QSize(1024, 1536);
    QTest::newRow("16Base") << QStringList{"--levels", "16base", "--pattern", "texture"} << QSize() << largest
                            << QSize(3072, 2048);
    QTest::newRow("16Base, turned left") << QStringList{"--levels", "16base", "--orientation", "3"} << QSize()
                                         << largest << QSize(2048, 3072);
    QTest::newRow("16Base asked at Base/4's size") << QStringList{"--levels", "16base", "--pattern", "texture"}
                                                   << QSize(384, 256) << QStringList{"--level", "2"} << QSize(384, 256);
    QTest::newRow("turned, asked at Base's size") << QStringList{"--levels", "16base", "--orientation", "3"}
                                                  << QSize(512, 768) << QStringList{"--level", "3"} << QSize(512, 768);
    QTest::newRow("asked just above Base") << QStringList{"--levels", "16base", "--pattern", "texture"}
                                           << QSize(769, 513) << QStringList{"--level", "4"} << QSize(769, 513);
    QTest::newRow("asked above 16Base") << QStringList{"--levels", "4base"} << QSize(4000, 3000) << largest
                                        << QSize(4000, 3000);
    QTest::newRow("16Base data cut off: 4Base") << QStringList{"--levels", "16base", "--truncate", "2000000"}
                                                << QSize() << largest << QSize(1536, 1024);
    QTest::newRow("everything above Base/16 cut off")
        << QStringList{"--levels", "16base", "--truncate", "100000"} << QSize() << largest << QSize(192, 128);
    QTest::newRow("4Base undecodable: Base") << QStringList{"--levels", "4base", "--chroma-in-4base"} << QSize()
                                             << largest << QSize(768, 512);
  }
  void readsTheProgramsPixels() {
    QFETCH(QStringList, pictureOptions);
    QFETCH(QSize, scaledSize);
    QFETCH(QStringList, convertOptions);
    QFETCH(QSize, size);
    const QString file = picture(pictureOptions);
    QImageReader reader(file);
    if (scaledSize.isValid()) reader.setScaledSize(scaledSize);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    // A level decoded at another size than asked is scaled as QImageReader
    // scales for a reader that cannot: the level chosen shows in every pixel.
    QImage expected = converted(file, convertOptions);
    if (scaledSize.isValid() && expected.size() != scaledSize)
      expected = expected.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString difference = firstDifference(image, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
  }

  // The size upright and the format, as a viewer asks before it decodes.
  void answersSizeAndFormat_data() {
    QTest::addColumn<QStringList>("pictureOptions");
    QTest::addColumn<QSize>("size");
    QTest::newRow("Base") << QStringList{"--levels", "base"} << QSize(768, 512);
    QTest::newRow("16Base turned right") << QStringList{"--levels", "16base", "--orientation", "1"} << QSize(2048, 3072);
    QTest::newRow("4Base turned left") << QStringList{"--levels", "4base", "--orientation", "3"} << QSize(1024, 1536);
  }
  void answersSizeAndFormat() {
    QFETCH(QStringList, pictureOptions);
    QFETCH(QSize, size);
    QImageReader reader(picture(pictureOptions));
    QVERIFY(reader.supportsOption(QImageIOHandler::Size));
    QVERIFY(reader.supportsOption(QImageIOHandler::ScaledSize));
    QCOMPARE(reader.format(), QByteArray("pcd"));
    QCOMPARE(reader.size(), size);
    QCOMPARE(reader.imageFormat(), QImage::Format_RGB888);
    // Nothing is left for the viewer to turn.
    QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
    QCOMPARE(reader.read().size(), size);
  }

  // Found by the bytes, whatever the name; the bytes are peeked, not taken.
  void recognisesBySignature_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("signatureAt");
    QTest::addColumn<bool>("readable");
    QTest::newRow("named .jpg") << QStringLiteral("jpg") << 2048 << true;
    QTest::newRow("no name") << QString() << 2048 << true;
    QTest::newRow("signature a byte late") << QString() << 2049 << false;
  }
  void recognisesBySignature() {
    QFETCH(QString, suffix);
    QFETCH(int, signatureAt);
    QFETCH(bool, readable);
    QFile source(picture({"--levels", "base"}));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    if (signatureAt != 2048) bytes.insert(0, QByteArray(signatureAt - 2048, '\0'));
    QImage image;
    if (suffix.isEmpty()) {
      QBuffer buffer(&bytes);
      QVERIFY(buffer.open(QIODevice::ReadOnly));
      QImageReader reader(&buffer);
      QCOMPARE(reader.canRead(), readable);
      QCOMPARE(buffer.pos(), qint64(0));
      if (readable) QCOMPARE(reader.format(), QByteArray("pcd"));
      image = reader.read();
    } else {
      QFile renamed(path(QStringLiteral("renamed.") + suffix));
      QVERIFY(renamed.open(QIODevice::WriteOnly));
      QCOMPARE(renamed.write(bytes), bytes.size());
      renamed.close();
      QImageReader reader(renamed.fileName());
      image = reader.read();
      QCOMPARE(reader.format(), readable ? QByteArray("pcd") : QByteArray());
    }
    QCOMPARE(!image.isNull(), readable);
    if (readable) QCOMPARE(image.size(), QSize(768, 512));
  }

  // A pipe: recognised by a peek into what it has buffered, then read to
  // its end in pieces.
  void readsFromAPipe() {
    const QString file = picture({"--levels", "16base", "--orientation", "1"});
    QProcess pipe;
    pipe.start(QStringLiteral("cat"), {file});
    QVERIFY(pipe.waitForFinished(-1));
    QVERIFY(pipe.isSequential());
    QImageReader reader(&pipe);
    QCOMPARE(reader.format(), QByteArray("pcd"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    const QString difference = firstDifference(image, converted(file, {}));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
  }

  // Viewers read thumbnails on several threads at once, each through its own
  // QImageReader.
  void readsOnSeveralThreadsAtOnce() {
    const QString file = picture({"--levels", "16base", "--pattern", "texture"});
    const QImage expected = converted(file, {"--level", "3"});
    std::vector<QImage> images(4);
    std::vector<std::thread> threads;
    for (QImage& image : images)
      threads.emplace_back([&file, &image] {
        QImageReader reader(file);
        reader.setScaledSize(QSize(768, 512));
        image = reader.read();
      });
    for (std::thread& thread : threads) thread.join();
    for (const QImage& image : images) {
      const QString difference = firstDifference(image, expected);
      QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
  }

  // What the header records of the scan, as the image's text.
  void carriesTheScanRecord() {
    QImageReader reader(picture({"--levels", "base", "--scan"}));
    QCOMPARE(reader.text(QStringLiteral("Film")), QStringLiteral("Kodak Gold 200 Gen 2"));
    const QImage image = reader.read();
    QCOMPARE(image.text(QStringLiteral("ScanDate")), QStringLiteral("1996-07-03T10:12:40Z"));
    QCOMPARE(image.text(QStringLiteral("Scanner")), QStringLiteral("KODAK PCD SCANNER 2000"));
    QCOMPARE(image.text(QStringLiteral("Film")), QStringLiteral("Kodak Gold 200 Gen 2"));
    QCOMPARE(image.text(QStringLiteral("Medium")), QStringLiteral("colour negative"));
  }

  // A damaged file: no image, QImageReader's own words in errorString, and
  // the program's reason in Qt's message log and the "Error" text.
  void reportsTheReason_data() {
    QTest::addColumn<QStringList>("pictureOptions");
    QTest::newRow("cut inside the header") << QStringList{"--levels", "base", "--truncate", "3000"};
    QTest::newRow("cut after the signature") << QStringList{"--levels", "16base", "--truncate", "5000"};
  }
  void reportsTheReason() {
    QFETCH(QStringList, pictureOptions);
    const QString file = picture(pictureOptions);
    // The program's own words for the file: "kelp: FILE: REASON".
    const QString programSays = runProgram(QStringLiteral("kelp"),
        {QStringLiteral("convert"), QStringLiteral("-q"), file, QStringLiteral("-o"), path(QStringLiteral("no.png"))},
        false).section(QLatin1Char('\n'), 0, 0);
    const QString reason = programSays.section(QStringLiteral(": "), 2);
    QVERIFY2(!reason.isEmpty(), qPrintable(programSays));

    loggedWarnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    QImageReader reader(file, "pcd");
    const QImage image = reader.read();
    const QString description = reader.text(QStringLiteral("Error"));
    qInstallMessageHandler(previous);
    QVERIFY(image.isNull());
    QCOMPARE(reader.error(), QImageReader::InvalidDataError);
    QCOMPARE(reader.errorString(), QStringLiteral("Unable to read image data"));
    // One line naming the file, in the reader's sentence of the program's
    // reason ("The picture is not a Photo CD picture or is damaged").
    QCOMPARE(loggedWarnings.size(), 1);
    const QString logged = loggedWarnings.front();
    QVERIFY2(logged.startsWith(file + QStringLiteral(": ")) && logged.endsWith(reason), qPrintable(logged));
    QCOMPARE(description, logged.mid(file.size() + 2));
  }

  // A file named .pcd but larger than any picture is refused before it is
  // all taken into memory.
  void refusesAFileLargerThanAnyPicture() {
    QFile huge(path(QStringLiteral("huge.pcd")));
    QVERIFY(QFile::copy(picture({"--levels", "base"}), huge.fileName()));
    QVERIFY(huge.resize(qint64{64} << 20 | 1));
    loggedWarnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    QImageReader reader(huge.fileName());
    const QImage image = reader.read();
    qInstallMessageHandler(previous);
    QVERIFY(image.isNull());
    QCOMPARE(loggedWarnings,
             QStringList{huge.fileName() + QStringLiteral(": The file is larger than any Photo CD picture (more than 64 MB)")});
    QVERIFY(huge.remove());
  }

  // The third-party sample, where it is at hand: the program's pixels.
  void readsTheSample() {
    const QString sample = QStringLiteral(KELP_SAMPLES_DIR "/hopper.pcd");
    if (!QFile::exists(sample)) QSKIP("the sample folder is absent");
    QImageReader reader(sample);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    const QString difference = firstDifference(image, converted(sample, {}));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
  }
};

QTEST_MAIN(PhotoCdReaderTest)
#include "photo_cd_reader_test.moc"
