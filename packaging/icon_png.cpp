// Writes the PNG icons of a desktop icon theme from the program's scalable icon:
//   icon_png <input.svg> <icon name> <theme folder> <size>...
// makes <theme folder>/<N>x<N>/apps/<icon name>.png for every size, each drawn from the
// drawing itself at that size, so that no size is a smaller picture enlarged.
//   icon_png --ico <input.svg> <output.ico> <size>...
// writes the window icon file, one picture per size (up to 256), from the same drawing.

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

// Square and transparent around a drawing that is not square, which keeps its proportions.
QImage rendered_icon(QSvgRenderer& renderer, int size) {
  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QSizeF drawing = renderer.viewBoxF().size();
  if (drawing.isEmpty()) drawing = renderer.defaultSize();
  drawing.scale(size, size, Qt::KeepAspectRatio);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter,
                  QRectF(QPointF((size - drawing.width()) / 2, (size - drawing.height()) / 2), drawing));
  painter.end();
  return icon.convertToFormat(QImage::Format_ARGB32);
}

// An .ico file whose pictures are PNG data, as every current system reads them.
bool write_ico(QSvgRenderer& renderer, const QList<int>& sizes, const QString& target) {
  QList<QByteArray> pictures;
  for (const int size : sizes) {
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !rendered_icon(renderer, size).save(&buffer, "PNG"))
      return false;
    pictures.append(png);
  }
  QByteArray ico;
  QDataStream out(&ico, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out << quint16(0) << quint16(1) << quint16(sizes.size());
  quint32 offset = 6 + 16 * sizes.size();
  for (qsizetype i = 0; i < sizes.size(); ++i) {
    const quint8 side = sizes[i] >= 256 ? 0 : quint8(sizes[i]);  // 0 stands for 256
    out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32) << quint32(pictures[i].size())
        << offset;
    offset += pictures[i].size();
  }
  for (const QByteArray& png : pictures) ico.append(png);
  QFile file(target);
  return file.open(QIODevice::WriteOnly) && file.write(ico) == ico.size() && file.flush();
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments();
  const bool ico = args.size() > 1 && args[1] == "--ico";
  if (ico) args.removeAt(1);
  if (args.size() < (ico ? 4 : 5)) {
    std::fprintf(stderr,
                 "usage: icon_png <input.svg> <icon name> <theme folder> <size>...\n"
                 "       icon_png --ico <input.svg> <output.ico> <size>...\n");
    return 2;
  }
  QSvgRenderer renderer(args[1]);
  if (!renderer.isValid()) {
    std::fprintf(stderr, "icon_png: %s is not a readable SVG drawing\n", qPrintable(args[1]));
    return 1;
  }
  QList<int> sizes;
  for (qsizetype i = ico ? 3 : 4; i < args.size(); ++i) {
    bool is_number = false;
    const int size = args[i].toInt(&is_number);
    if (!is_number || size <= 0 || size > (ico ? 256 : 1024)) {
      std::fprintf(stderr, "icon_png: not a size: %s\n", qPrintable(args[i]));
      return 2;
    }
    sizes.append(size);
  }
  if (ico) {
    if (!write_ico(renderer, sizes, args[2])) {
      std::fprintf(stderr, "icon_png: cannot write %s\n", qPrintable(args[2]));
      return 1;
    }
    return 0;
  }
  for (const int size : sizes) {
    const QString folder = QString("%1/%2x%2/apps").arg(args[3]).arg(size);
    const QString target = folder + "/" + args[2] + ".png";
    if (!QDir().mkpath(folder) || !rendered_icon(renderer, size).save(target, "PNG")) {
      std::fprintf(stderr, "icon_png: cannot write %s\n", qPrintable(target));
      return 1;
    }
  }
  return 0;
}
