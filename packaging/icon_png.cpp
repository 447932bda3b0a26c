// Writes the PNG icons of a desktop icon theme from the program's scalable icon:
//   icon_png <input.svg> <icon name> <theme folder> <size>...
// makes <theme folder>/<N>x<N>/apps/<icon name>.png for every size, each drawn from the
// drawing itself at that size, so that no size is a smaller picture enlarged.

#include <QDir>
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

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 5) {
    std::fprintf(stderr, "usage: icon_png <input.svg> <icon name> <theme folder> <size>...\n");
    return 2;
  }
  QSvgRenderer renderer(args[1]);
  if (!renderer.isValid()) {
    std::fprintf(stderr, "icon_png: %s is not a readable SVG drawing\n", qPrintable(args[1]));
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
    if (!QDir().mkpath(folder) || !rendered_icon(renderer, size).save(target, "PNG")) {
      std::fprintf(stderr, "icon_png: cannot write %s\n", qPrintable(target));
      return 1;
    }
  }
  return 0;
}
