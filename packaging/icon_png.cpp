// Writes the PNG icons of a desktop icon theme from the program's .ico file:
//   icon_png <input.ico> <icon name> <theme folder> <size>...
// makes <theme folder>/<N>x<N>/apps/<icon name>.png for every size, each scaled from the
// smallest picture in the file that is at least that size (the largest one otherwise).

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdio>
#include <vector>

namespace {

std::vector<QImage> read_pictures(const QString& path) {
  std::vector<QImage> pictures;
  QImageReader reader(path);
  do {
    QImage picture = reader.read();
    if (!picture.isNull()) pictures.push_back(picture.convertToFormat(QImage::Format_ARGB32));
  } while (reader.jumpToNextImage());
  return pictures;
}

const QImage& best_source(const std::vector<QImage>& pictures, int size) {
  const QImage* best = &pictures.front();
  for (const QImage& picture : pictures) {
    const int side = std::max(picture.width(), picture.height());
    const int best_side = std::max(best->width(), best->height());
    const bool fits = side >= size;
    const bool best_fits = best_side >= size;
    if ((fits && (!best_fits || side < best_side)) || (!fits && !best_fits && side > best_side))
      best = &picture;
  }
  return *best;
}

// Square, transparent around a picture that is not square.
QImage scaled_icon(const QImage& source, int size) {
  const QImage scaled = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage icon(size, size, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 5) {
    std::fprintf(stderr, "usage: icon_png <input.ico> <icon name> <theme folder> <size>...\n");
    return 2;
  }
  const std::vector<QImage> pictures = read_pictures(args[1]);
  if (pictures.empty()) {
    std::fprintf(stderr, "icon_png: no picture could be read from %s\n", qPrintable(args[1]));
    return 1;
  }
  for (qsizetype i = 4; i < args.size(); ++i) {
    bool is_number = false;
    const int size = args[i].toInt(&is_number);
    if (!is_number || size <= 0 || size > 1024) {
      std::fprintf(stderr, "icon_png: not a size: %s\n", qPrintable(args[i]));
      return 2;
    }
    const QString folder = QString("%1/%2x%2/apps").arg(args[3]).arg(size);
    const QString target = folder + "/" + args[2] + ".png";
    if (!QDir().mkpath(folder) || !scaled_icon(best_source(pictures, size), size).save(target, "PNG")) {
      std::fprintf(stderr, "icon_png: cannot write %s\n", qPrintable(target));
      return 1;
    }
  }
  return 0;
}
