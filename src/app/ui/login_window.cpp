#include "app/ui/login_window.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "app/ui/widgets.h"
#include "config.h"

namespace pharnel {
namespace {

// Texts in these boxes come partly from the network, so they are never read as markup.
void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// The label shows the picture at most this high; a wider one is shrunk to this width.
constexpr int _CAPTCHA_HEIGHT = 50;
constexpr int _CAPTCHA_MAX_WIDTH = 400;
// A raster picture declaring more pixels than this is refused before it is decoded: a few
// hundred bytes of compressed data can declare gigabytes.
constexpr qint64 _MAX_CAPTCHA_PIXELS = 1'000'000;

// The size to show a picture of `declared` size at: never larger than the label's box,
// same proportions. Invalid when the declared size is empty or not a number.
QSize fitted_size(const QSizeF& declared) {
  const double width = declared.width(), height = declared.height();
  if (!(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height))) return {};
  const double scale = std::min({1.0, _CAPTCHA_HEIGHT / height, _CAPTCHA_MAX_WIDTH / width});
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

LoginWindow::LoginWindow(SessionManager& session_manager, QWidget* parent)
    : QWidget(parent),
      _session_manager(session_manager),
      _captcha_service(std::make_shared<CaptchaService>(session_manager.http_client())) {
  setWindowTitle(QString::fromStdString(APP_TITLE));
  _build_layout();
  _refresh_captcha();
}

void LoginWindow::_build_layout() {
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QString::fromStdString(APP_NAME), this);
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet("font-weight: bold; font-size: 16px;");
  username_input = new QLineEdit(this);
  password_input = new QLineEdit(this);
  password_input->setEchoMode(QLineEdit::Password);
  captcha_image_label = new QLabel(this);
  captcha_image_label->setFixedHeight(_CAPTCHA_HEIGHT);
  refresh_captcha_button = new QPushButton("↻ Đổi Captcha", this);
  captcha_input = new QLineEdit(this);
  captcha_input->setPlaceholderText("Nhập captcha");
  login_button = new QPushButton("Đăng nhập", this);
  // Enter in a field starts nothing; only the button logs in.
  refresh_captcha_button->setAutoDefault(false);
  login_button->setAutoDefault(false);

  layout->addWidget(title);
  layout->addWidget(new QLabel("MST", this));
  layout->addWidget(username_input);
  layout->addWidget(new QLabel("Mật khẩu", this));
  layout->addWidget(password_input);
  layout->addWidget(new QLabel("Captcha", this));
  layout->addWidget(captcha_image_label);
  layout->addWidget(refresh_captcha_button);
  layout->addWidget(captcha_input);
  layout->addWidget(login_button);
  layout->addWidget(build_branding_footer());

  connect(refresh_captcha_button, &QPushButton::clicked, this, &LoginWindow::_refresh_captcha);
  connect(login_button, &QPushButton::clicked, this, &LoginWindow::_on_login_clicked);
}

void LoginWindow::_refresh_captcha() {
  captcha_input->clear();
  _pending_signals = AsyncRunner::instance().submit<CaptchaResponse>(
      [service = _captcha_service] { return service->get_captcha(); }, this,
      [this](const CaptchaResponse& captcha) { _on_captcha_loaded(captcha); },
      [this](const QString& message) { _on_captcha_error(message); });
}

void LoginWindow::_on_captcha_loaded(const CaptchaResponse& captcha) {
  _current_captcha = captcha;
  const QPixmap image = _decode_captcha_image(QString::fromStdString(captcha.content));
  if (image.isNull()) {
    captcha_image_label->clear();
  } else {
    captcha_image_label->setPixmap(image);
  }
}

void LoginWindow::_on_captcha_error(const QString& message) {
  show_box(this, QMessageBox::Warning, "Lỗi Captcha", "Không thể tải captcha: " + message);
}

void LoginWindow::_on_login_clicked() {
  const QString username = username_input->text().trimmed();
  const QString password = password_input->text();
  const QString answer = captcha_input->text().trimmed();
  if (username.isEmpty() || password.isEmpty() || answer.isEmpty()) {
    show_box(this, QMessageBox::Warning, "Thiếu thông tin", "Vui lòng nhập đầy đủ MST, mật khẩu và captcha.");
    return;
  }
  if (!_current_captcha) {
    show_box(this, QMessageBox::Warning, "Captcha", "Captcha chưa sẵn sàng, vui lòng thử lại.");
    return;
  }
  login_button->setEnabled(false);
  _pending_signals = AsyncRunner::instance().submit<AuthSession>(
      [manager = &_session_manager, username = username.toStdString(), password = password.toStdString(),
       key = _current_captcha->key, answer = answer.toStdString()] {
        return manager->login(username, password, key, answer);
      },
      this, [this](const AuthSession& session) { _on_login_success(session); },
      [this](const QString& message) { _on_login_error(message); });
}

void LoginWindow::_on_login_success(const AuthSession& session) {
  login_button->setEnabled(true);
  emit login_succeeded(session);
}

void LoginWindow::_on_login_error(const QString& message) {
  login_button->setEnabled(true);
  password_input->clear();
  show_box(this, QMessageBox::Critical, "Đăng nhập thất bại", _friendly_error(message));
  _refresh_captcha();
}

QString LoginWindow::_friendly_error(const QString& message) {
  if (message.contains("UnauthorizedError") || message.contains("401")) {
    return "Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.";
  }
  if (message.contains("RateLimitedError") || message.contains("429")) {
    return "TCT đang giới hạn số lượng yêu cầu. Vui lòng thử lại sau.";
  }
  if (message.contains("ForbiddenError") || message.contains("403")) return "Yêu cầu bị từ chối.";
  return "Sai thông tin đăng nhập hoặc captcha. Chi tiết: " + message;
}

}  // namespace pharnel
