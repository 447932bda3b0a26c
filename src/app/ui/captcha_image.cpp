#include "app/ui/captcha_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

namespace pharnel {
namespace {

// A raster picture declaring more pixels than this is refused before it is decoded: a few
// hundred bytes of compressed data can declare gigabytes.
constexpr qint64 _MAX_CAPTCHA_PIXELS = 1'000'000;

// The size to show a picture of `declared` size at: never larger than the label's box,
// same proportions. Invalid when the declared size is empty or not a number.
QSize fitted_size(const QSizeF& declared) {
  const double width = declared.width(), height = declared.height();
  if (!(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height))) return {};
  const double scale = std::min({1.0, CAPTCHA_IMAGE_HEIGHT / height, CAPTCHA_IMAGE_MAX_WIDTH / width});
  return {std::max(1, static_cast<int>(std::lround(width * scale))),
          std::max(1, static_cast<int>(std::lround(height * scale)))};
}

QPixmap render_svg(const QByteArray& markup) {
  QSvgRenderer renderer(markup);
  if (!renderer.isValid()) return {};
  QSizeF declared = renderer.defaultSize();
  if (declared.isEmpty()) declared = renderer.viewBoxF().size();
  const QSize size = fitted_size(declared);
  if (!size.isValid()) return {};
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  painter.end();
  return pixmap;
}

QPixmap read_raster(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  QImageReader reader(&buffer);
  const QSize declared = reader.size();
  if (!declared.isValid() || qint64(declared.width()) * declared.height() > _MAX_CAPTCHA_PIXELS) return {};
  const QSize size = fitted_size(declared);
  if (size != declared) reader.setScaledSize(size);
  return QPixmap::fromImageReader(&reader);
}

}  // namespace

QPixmap _decode_captcha_image(const QString& content) {
  const QString trimmed = content.trimmed();
  if (trimmed.startsWith("<svg") || trimmed.startsWith("<?xml")) return render_svg(content.toUtf8());
  QString data = content;
  if (data.startsWith("data:image")) {
    const qsizetype comma = data.indexOf(',');
    if (comma < 0) return {};
    data = data.mid(comma + 1);
  }
  // Characters outside the alphabet (line breaks) are skipped.
  const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::Base64Encoding);
  if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return {};
  return read_raster(decoded.decoded);
}

}  // namespace pharnel
