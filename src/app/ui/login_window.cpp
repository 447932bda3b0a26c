#include "app/ui/login_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/widgets.h"
#include "config.h"

namespace pharnel {
LoginWindow::LoginWindow(SessionManager& session_manager, QWidget* parent)
    : QWidget(parent),
      _session_manager(session_manager),
      _captcha_service(std::make_shared<CaptchaService>(session_manager.http_client())) {
  setObjectName("login_window");
  setWindowTitle(QString::fromStdString(APP_TITLE));
  // Wide enough that the footer reads in two lines, not five.
  setMinimumWidth(460);
  _build_layout();
  _refresh_captcha();
}

void LoginWindow::_build_layout() {
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QString::fromStdString(APP_NAME), this);
  title->setObjectName("title_label");
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet("font-weight: bold; font-size: 16px;");
  username_input = new QLineEdit(this);
  username_input->setObjectName("username_input");
  password_input = new QLineEdit(this);
  password_input->setObjectName("password_input");
  password_input->setEchoMode(QLineEdit::Password);
  captcha_image_label = new QLabel(this);
  captcha_image_label->setObjectName("captcha_image_label");
  captcha_image_label->setFixedHeight(CAPTCHA_IMAGE_HEIGHT);
  refresh_captcha_button = new QPushButton("↻ Đổi Captcha", this);
  refresh_captcha_button->setObjectName("refresh_captcha_button");
  captcha_input = new QLineEdit(this);
  captcha_input->setObjectName("captcha_input");
  captcha_input->setPlaceholderText("Nhập captcha");
  login_button = new QPushButton("Đăng nhập", this);
  login_button->setObjectName("login_button");
  // Enter in a field starts nothing; only the button logs in.
  refresh_captcha_button->setAutoDefault(false);
  login_button->setAutoDefault(false);

  auto* username_label = new QLabel("MST", this);
  username_label->setObjectName("username_label");
  auto* password_label = new QLabel("Mật khẩu", this);
  password_label->setObjectName("password_label");
  auto* captcha_label = new QLabel("Captcha", this);
  captcha_label->setObjectName("captcha_label");
  auto* footer = build_branding_footer();
  footer->setObjectName("footer");

  layout->addWidget(title);
  layout->addWidget(username_label);
  layout->addWidget(username_input);
  layout->addWidget(password_label);
  layout->addWidget(password_input);
  layout->addWidget(captcha_label);
  layout->addWidget(captcha_image_label);
  layout->addWidget(refresh_captcha_button);
  layout->addWidget(captcha_input);
  layout->addWidget(login_button);
  layout->addWidget(footer);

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
  show_message_box(this, QMessageBox::Warning, "Lỗi Captcha", "Không thể tải captcha: " + message);
}

void LoginWindow::_on_login_clicked() {
  const QString username = username_input->text().trimmed();
  const QString password = password_input->text();
  const QString answer = captcha_input->text().trimmed();
  if (username.isEmpty() || password.isEmpty() || answer.isEmpty()) {
    show_message_box(this, QMessageBox::Warning, "Thiếu thông tin",
                     "Vui lòng nhập đầy đủ MST, mật khẩu và captcha.");
    return;
  }
  if (!_current_captcha) {
    show_message_box(this, QMessageBox::Warning, "Captcha", "Captcha chưa sẵn sàng, vui lòng thử lại.");
    return;
  }
  login_button->setEnabled(false);
  _pending_signals = AsyncRunner::instance().submit<AuthSession>(
      [manager = &_session_manager, username = username.toStdString(), password = password.toStdString(),
       key = _current_captcha->key,
       answer = answer.toStdString()] { return manager->login(username, password, key, answer); },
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
  show_message_box(this, QMessageBox::Critical, "Đăng nhập thất bại", _friendly_error(message));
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
