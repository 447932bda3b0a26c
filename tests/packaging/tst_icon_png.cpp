#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

QString setting(const char* name) {
  return QString::fromLocal8Bit(qgetenv(name));
}

// The drawing at a square size, as a reference independent of the renderer under test.
QImage drawing_at(int size) {
  QSvgRenderer renderer(setting("PHARNEL_ICON_SVG"));
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

// How far apart two pixels are: the largest difference of one colour or alpha channel.
int pixel_difference(QRgb p, QRgb q) {
  return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                   std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
}

// The differences of all pixels, one after the other.
std::vector<int> pixel_differences(const QImage& a, const QImage& b) {
  std::vector<int> differences;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) differences.push_back(pixel_difference(a.pixel(x, y), b.pixel(x, y)));
  return differences;
}

int largest_difference(const QImage& a, const QImage& b) {
  const std::vector<int> differences = pixel_differences(a, b);
  return *std::max_element(differences.begin(), differences.end());
}

// Pixels that differ clearly (by more than a quarter of the range in some channel).
int clearly_different_pixels(const QImage& a, const QImage& b) {
  const std::vector<int> differences = pixel_differences(a, b);
  return int(
      std::count_if(differences.begin(), differences.end(), [](int difference) { return difference > 64; }));
}

QImage theme_icon(const QString& theme, int size) {
  return QImage(QString("%1/%2x%2/apps/pharnel.png").arg(theme).arg(size))
      .convertToFormat(QImage::Format_ARGB32);
}

int run_tool(const QStringList& arguments) {
  QProcess tool;
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tool.start(setting("PHARNEL_ICON_TOOL"), arguments);
  if (!tool.waitForFinished(30000)) return -1;
  return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

}  // namespace

// The theme icons are the scalable drawing rendered at each size, never a small picture
// enlarged; the window icon file holds the same drawing.
class TestIconPng : public QObject {
  Q_OBJECT
 private slots:
  void theme_icon_is_the_drawing_at_its_size_data();
  void theme_icon_is_the_drawing_at_its_size();
  void large_icon_has_detail_an_enlarged_small_one_lacks();
  void window_icon_file_holds_the_drawing();
  void writes_the_window_icon_file();
  void refuses_what_is_not_a_drawing_or_a_size_data();
  void refuses_what_is_not_a_drawing_or_a_size();
};

void TestIconPng::theme_icon_is_the_drawing_at_its_size_data() {
  QTest::addColumn<int>("size");
  const QStringList sizes = setting("PHARNEL_ICON_SIZES").split(' ', Qt::SkipEmptyParts);
  QVERIFY(sizes.contains("16") && sizes.contains("256"));
  for (const QString& size : sizes) QTest::newRow(qPrintable(size + " px")) << size.toInt();
}

void TestIconPng::theme_icon_is_the_drawing_at_its_size() {
  QFETCH(int, size);
  const QImage icon = theme_icon(setting("PHARNEL_ICON_THEME"), size);
  QCOMPARE(icon.size(), QSize(size, size));
  QVERIFY2(largest_difference(icon, drawing_at(size)) <= 2,
           "the icon is not the drawing rendered at its size");
  // Transparent corners around an opaque middle: the rounded square, not a filled box.
  QVERIFY(qAlpha(icon.pixel(0, 0)) < 64);
  QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
}

void TestIconPng::large_icon_has_detail_an_enlarged_small_one_lacks() {
  const QString theme = setting("PHARNEL_ICON_THEME");
  const QImage large = theme_icon(theme, 256);
  const QImage enlarged =
      theme_icon(theme, 64).scaled(256, 256, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QCOMPARE(large.size(), enlarged.size());
  // An enlarged 64 px picture blurs every edge over four pixels; the rendered one keeps
  // them one pixel wide, so many edge pixels differ clearly.
  QVERIFY2(clearly_different_pixels(large, enlarged) > 500,
           qPrintable(QString("only %1 pixels differ from an enlarged 64 px icon")
                          .arg(clearly_different_pixels(large, enlarged))));
  QCOMPARE(clearly_different_pixels(large, drawing_at(256)), 0);
}

// The sizes of the pictures in an .ico file, each checked to be the drawing at its size.
static QList<int> drawing_sizes_in_ico(const QString& path) {
  QList<int> sizes;
  QImageReader reader(path);
  do {
    const QImage picture = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull() || picture.width() != picture.height() ||
        largest_difference(picture, drawing_at(picture.width())) > 2)
      return {};
    sizes.append(picture.width());
  } while (reader.jumpToNextImage());
  return sizes;
}

void TestIconPng::window_icon_file_holds_the_drawing() {
  const QList<int> sizes = drawing_sizes_in_ico(setting("PHARNEL_ICON_ICO"));
  QVERIFY2(sizes.contains(16) && sizes.contains(32) && sizes.contains(256),
           "assets/icon.ico is not the drawing at 16, 32 and 256 px: icon_png --ico assets/icon.svg "
           "assets/icon.ico "
           "16 24 32 48 64 128 256");
}

void TestIconPng::writes_the_window_icon_file() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString target = folder.filePath("icon.ico");
  QCOMPARE(run_tool({"--ico", setting("PHARNEL_ICON_SVG"), target, "16", "48", "256"}), 0);
  QCOMPARE(drawing_sizes_in_ico(target), QList<int>({16, 48, 256}));
}

void TestIconPng::refuses_what_is_not_a_drawing_or_a_size_data() {
  QTest::addColumn<bool>("drawing");
  QTest::addColumn<QString>("size");
  QTest::addColumn<int>("exit_code");
  QTest::newRow("a picture that is not SVG") << false << "32" << 1;
  QTest::newRow("a size that is not a number") << true << "3x2" << 2;
  QTest::newRow("a size of nought") << true << "0" << 2;
  QTest::newRow("a size too large") << true << "4096" << 2;
}

void TestIconPng::refuses_what_is_not_a_drawing_or_a_size() {
  QFETCH(bool, drawing);
  QFETCH(QString, size);
  QFETCH(int, exit_code);
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString input = drawing ? setting("PHARNEL_ICON_SVG") : setting("PHARNEL_ICON_ICO");
  QCOMPARE(run_tool({input, "pharnel", folder.path(), size}), exit_code);
  QVERIFY(QDir(folder.path()).isEmpty());
}

QTEST_MAIN(TestIconPng)
#include "tst_icon_png.moc"
