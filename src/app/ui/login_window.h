#pragma once
// The first window: captcha, tax code and password, and the login on the background loop.

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/infrastructure/async_runner.h"
#include "app/models/auth_models.h"
#include "app/services/captcha_service.h"
#include "app/services/session_manager.h"
#include "app/ui/captcha_image.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pharnel {

class LoginWindow : public QWidget {
  Q_OBJECT
 public:
  explicit LoginWindow(SessionManager& session_manager, QWidget* parent = nullptr);

  static QString _friendly_error(const QString& message);

  QLineEdit* username_input;
  QLineEdit* password_input;
  QLineEdit* captcha_input;
  QLabel* captcha_image_label;
  QPushButton* refresh_captcha_button;
  QPushButton* login_button;

 signals:
  void login_succeeded(const pharnel::AuthSession& session);

 private:
  void _build_layout();
  void _refresh_captcha();
  void _on_captcha_loaded(const CaptchaResponse& captcha);
  void _on_captcha_error(const QString& message);
  void _on_login_clicked();
  void _on_login_success(const AuthSession& session);
  void _on_login_error(const QString& message);

  SessionManager& _session_manager;
  // Shared with the running request, which may outlive the window.
  std::shared_ptr<CaptchaService> _captcha_service;
  std::optional<CaptchaResponse> _current_captcha;
  QPointer<AsyncTaskSignals> _pending_signals;  // the runner deletes it after delivery
};

}  // namespace pharnel
