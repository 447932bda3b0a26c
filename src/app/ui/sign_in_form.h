#pragma once
// The sign-in rows shared by the login window and the sign-in dialog: the tax code (with the
// tax codes that signed in before), the password, the captcha picture with its refresh
// button and answer, and the login button; the captcha and login requests on the background
// loop, and the texts of a failed login.

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/secret_store.h"
#include "app/models/auth_models.h"
#include "app/services/captcha_service.h"
#include "app/services/session_manager.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pharnel {

class SignInForm : public QObject {
  Q_OBJECT
 public:
  // Builds the rows into `layout` (their widgets belong to `owner`, which also parents the
  // message boxes) and asks for the first captcha at once.
  SignInForm(SessionManager& session_manager, QWidget* owner, QVBoxLayout* layout);

  static QString _friendly_error(const QString& message);

  // A login has been sent and its outcome has not arrived yet.
  bool busy() const;

  QLineEdit* username_input;
  QLineEdit* password_input;
  QLineEdit* captcha_input;
  QLabel* captcha_image_label;
  QPushButton* refresh_captcha_button;
  QPushButton* login_button;
  // "Ghi nhớ mật khẩu trên máy này": off unless the user ticks it or a password kept for the
  // tax code was filled in. The password then lives in the desktop keyring only.
  QCheckBox* remember_password_box;
  // Hidden until the keyring turns out unusable; then it says so and the box stays off.
  QLabel* keyring_status_label;
  // In the tax-code field: opens the menu of recent tax codes; hidden while there is none.
  QAction* recent_tax_codes_action;

  // The menu of recent tax codes while it is open (tests pick from it).
  QMenu* recent_tax_codes_menu() const { return _recent_menu; }

 signals:
  // The session manager holds the new session; `tax_code` is the company signed in.
  void signed_in(const pharnel::AuthSession& session, const QString& tax_code);

 private:
  void _refresh_captcha();
  void _on_captcha_loaded(const CaptchaResponse& captcha);
  void _on_captcha_error(const QString& message);
  void _on_login_clicked();
  void _on_login_success(const AuthSession& session, const QString& tax_code, const QString& password);
  void _on_login_error(const QString& message);
  void _offer_recent_tax_codes();
  void _show_recent_tax_codes_menu();
  // Fills in the password kept for the tax code typed, when the field is still empty.
  void _fill_kept_password();
  void _on_remember_toggled(bool checked);
  // After a login: keeps or forgets the password, as the box says.
  void _keep_or_forget_password(const QString& tax_code, const QString& password);
  void _show_keyring_unavailable();

  QWidget* _owner;
  SessionManager& _session_manager;
  // Shared with the running request, which may outlive the form.
  std::shared_ptr<CaptchaService> _captcha_service;
  std::optional<CaptchaResponse> _current_captcha;
  QPointer<AsyncTaskSignals> _pending_signals;  // the runner deletes it after delivery
  QPointer<QMenu> _recent_menu;
  SecretStore _secrets;
  bool _filling_kept_password = false;  // the box is being ticked by a kept password, not by the user
};

}  // namespace pharnel
