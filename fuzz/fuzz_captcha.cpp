// The captcha picture from arbitrary content. The first byte picks the form, so that the
// fuzzer can also reach the image decoders through Base64: 0 the bytes as text (SVG markup
// or anything), 1 bare Base64 of the bytes, 2 a data URI of the bytes.
#include <QByteArray>
#include <QGuiApplication>
#include <QPixmap>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/ui/captcha_image.h"

namespace {

void start_gui() {
  static int argc = 1;
  static char name[] = "fuzz_captcha";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "*=false");  // Qt's warnings about broken pictures
  static QGuiApplication app(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = (start_gui(), true);
  (void)started;
  if (size == 0) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  QString content;
  switch (data[0] % 3) {
    case 0:
      content = QString::fromUtf8(bytes);
      break;
    case 1:
      content = QString::fromLatin1(bytes.toBase64());
      break;
    default:
      content = "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
      break;
  }
  const QPixmap picture = pharnel::_decode_captcha_image(content);
  // Whatever was sent, the picture fits the label.
  if (!picture.isNull() && (picture.height() > 50 || picture.width() > 400)) std::abort();
  return 0;
}
