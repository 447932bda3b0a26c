/*
 * Builds the sign-in rows and runs the captcha, login and password-keeping steps behind them. A
 * captcha is requested once the rows are wired; its key is held and sent along with the typed
 * answer when a login is submitted. The login button's enabled state doubles as the marker of a
 * running login, so both outcome handlers have to turn it back on. Keyring calls answer later
 * through callbacks, so the fields may have changed by then. A successful login updates the
 * keyring and the recent tax codes before announcing the session; a failed one clears the password
 * and fetches another captcha.
 */
#include "app/ui/sign_in_form.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QCompleter>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStringListModel>
#include <QStyle>
#include <QVBoxLayout>

#include "app/ui/captcha_image.h"
#include "app/ui/recent_tax_codes.h"
#include "app/ui/widgets.h"
#include "config.h"

namespace pharnel {

SignInForm::SignInForm(SessionManager& session_manager, QWidget* owner, QVBoxLayout* layout)
    : QObject(owner),
      _owner(owner),
      _session_manager(session_manager),
      _captcha_service(std::make_shared<CaptchaService>(session_manager.http_client())) {
  username_input = new QLineEdit(owner);
  username_input->setObjectName("username_input");
  password_input = new QLineEdit(owner);
  password_input->setObjectName("password_input");
  password_input->setEchoMode(QLineEdit::Password);
  captcha_image_label = new QLabel(owner);
  captcha_image_label->setObjectName("captcha_image_label");
  captcha_image_label->setFixedHeight(CAPTCHA_IMAGE_HEIGHT);
  refresh_captcha_button = new QPushButton("↻ Đổi Captcha", owner);
  refresh_captcha_button->setObjectName("refresh_captcha_button");
  captcha_input = new QLineEdit(owner);
  captcha_input->setObjectName("captcha_input");
  captcha_input->setPlaceholderText("Nhập captcha");
  remember_password_box = new QCheckBox("Ghi nhớ mật khẩu trên máy này", owner);
  remember_password_box->setObjectName("remember_password_box");
  remember_password_box->setToolTip(
      "Mật khẩu được giữ trong kho mật khẩu của máy (keyring), "
      "lần sau chỉ cần nhập captcha.");
  keyring_status_label = new QLabel(owner);
  keyring_status_label->setObjectName("keyring_status_label");
  keyring_status_label->setWordWrap(true);
  keyring_status_label->hide();
  login_button = new QPushButton("Đăng nhập", owner);
  login_button->setObjectName("login_button");
  // Enter is taken by the fields themselves (below); a default button would act a second time.
  refresh_captcha_button->setAutoDefault(false);
  login_button->setAutoDefault(false);

  recent_tax_codes_action = new QAction(owner->style()->standardIcon(QStyle::SP_ArrowDown),
                                        "Các MST đã đăng nhập trên máy này", username_input);
  recent_tax_codes_action->setObjectName("recent_tax_codes_action");
  recent_tax_codes_action->setToolTip("Các MST đã đăng nhập trên máy này");
  username_input->addAction(recent_tax_codes_action, QLineEdit::TrailingPosition);
  // The source model has to be a QStringListModel, because _offer_recent_tax_codes casts the
  // completer's model to that type without a check. For the same reason the completer is set on
  // the field before that method is first called.
  auto* completer = new QCompleter(new QStringListModel(username_input), username_input);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  username_input->setCompleter(completer);
  _offer_recent_tax_codes();

  auto* username_label = new QLabel("MST", owner);
  username_label->setObjectName("username_label");
  auto* password_label = new QLabel("Mật khẩu", owner);
  password_label->setObjectName("password_label");
  auto* captcha_label = new QLabel("Captcha", owner);
  captcha_label->setObjectName("captcha_label");

  layout->addWidget(username_label);
  layout->addWidget(username_input);
  layout->addWidget(password_label);
  layout->addWidget(password_input);
  layout->addWidget(remember_password_box);
  layout->addWidget(keyring_status_label);
  layout->addWidget(captcha_label);
  layout->addWidget(captcha_image_label);
  layout->addWidget(refresh_captcha_button);
  layout->addWidget(captcha_input);
  layout->addWidget(login_button);
  // Tab walks the rows as they stand: the box made after the captcha row sits under the password.
  QWidget::setTabOrder(password_input, remember_password_box);

  // Signals are connected only after the whole form exists, since the handlers reach across
  // several widgets. The first captcha request comes last for the same reason.
  connect(refresh_captcha_button, &QPushButton::clicked, this, &SignInForm::_refresh_captcha);
  connect(login_button, &QPushButton::clicked, this, &SignInForm::_on_login_clicked);
  // Enter in any field does what the login button does.
  for (QLineEdit* field : {username_input, password_input, captcha_input}) {
    connect(field, &QLineEdit::returnPressed, this, [this] {
      // The completer's list takes its own Enter; one that is open has just filled the field.
      if (username_input->completer()->popup()->isVisible()) return;
      // Pressing Enter does not go through the button, so its disabled state has to be checked
      // here; otherwise Enter during a running login would send a second one.
      if (login_button->isEnabled()) _on_login_clicked();
    });
  }
  connect(recent_tax_codes_action, &QAction::triggered, this, &SignInForm::_show_recent_tax_codes_menu);
  // Fires on each edit of the field and also when the menu or the completer sets the text, so all
  // these ways of entering a tax code lead to the keyring lookup.
  connect(username_input, &QLineEdit::textChanged, this, &SignInForm::_fill_kept_password);
  connect(remember_password_box, &QCheckBox::toggled, this, &SignInForm::_on_remember_toggled);
  _refresh_captcha();
}

// The button is disabled just before a login is submitted and enabled first thing in either
// outcome handler. Code that disables it for another reason would make the form report a running
// login.
bool SignInForm::busy() const {
  return !login_button->isEnabled();
}

// The field's list and the menu button follow the settings.
void SignInForm::_offer_recent_tax_codes() {
  const QStringList codes = recent_tax_codes();
  static_cast<QStringListModel*>(username_input->completer()->model())->setStringList(codes);
  recent_tax_codes_action->setVisible(!codes.isEmpty());
}

void SignInForm::_show_recent_tax_codes_menu() {
  // A menu still waiting for its deletion is released before the pointer is replaced. The menu
  // also deletes itself on closing, and the QPointer then turns null, so this test does not see a
  // dangling pointer.
  if (_recent_menu) _recent_menu->deleteLater();
  _recent_menu = new QMenu(_owner);
  _recent_menu->setObjectName("recent_tax_codes_menu");
  _recent_menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const QString& code : recent_tax_codes()) {
    connect(_recent_menu->addAction(code), &QAction::triggered, this, [this, code] {
      // Setting the text emits textChanged, which may start a keyring lookup. Focus goes to the
      // password for now; if a kept password arrives, the lookup's callback moves it on to the
      // captcha.
      username_input->setText(code);
      password_input->setFocus();
    });
  }
  _recent_menu->addSeparator();
  QAction* forget = _recent_menu->addAction("Xóa danh sách MST đã lưu");
  forget->setObjectName("forget_tax_codes_action");
  connect(forget, &QAction::triggered, this, [this] {
    forget_tax_codes();
    // Rereads the settings after the list was cleared, which empties the completer and hides the
    // arrow if no codes remain.
    _offer_recent_tax_codes();
  });
  // popup() returns at once instead of waiting for a choice, which is why the menu lives on the
  // heap and is deleted on close.
  _recent_menu->popup(username_input->mapToGlobal(username_input->rect().bottomLeft()));
}

// The typed answer belongs to the picture being replaced, so it is cleared before the request. The
// task holds its own shared pointer to the service, which keeps the service alive until the
// request ends even if the form is destroyed first.
void SignInForm::_refresh_captcha() {
  captcha_input->clear();
  _pending_signals = AsyncRunner::instance().submit<CaptchaResponse>(
      [service = _captcha_service] { return service->get_captcha(); }, this,
      [this](const CaptchaResponse& captcha) { _on_captcha_loaded(captcha); },
      [this](const QString& message) { _on_captcha_error(message); });
}

void SignInForm::_on_captcha_loaded(const CaptchaResponse& captcha) {
  // The response is stored whole because the login needs its key, while the label needs only the
  // picture decoded from its content.
  _current_captcha = captcha;
  const QPixmap image = _decode_captcha_image(QString::fromStdString(captcha.content));
  if (image.isNull()) {
    // Without a decodable picture the label is emptied, so the user does not answer an older image
    // that no longer matches the stored key.
    captcha_image_label->clear();
  } else {
    captcha_image_label->setPixmap(image);
  }
}

// The previous picture and its key are left as they were, so the two still belong together; only
// the typed answer is already gone.
void SignInForm::_on_captcha_error(const QString& message) {
  show_message_box(_owner, QMessageBox::Warning, "Lỗi Captcha", "Không thể tải captcha: " + message);
}

void SignInForm::_on_login_clicked() {
  // Surrounding spaces are dropped from the tax code and the answer, but the password is taken
  // exactly as typed, because a space can be part of it. A password of one space therefore passes
  // the emptiness check.
  const QString username = username_input->text().trimmed();
  const QString password = password_input->text();
  const QString answer = captcha_input->text().trimmed();
  if (username.isEmpty() || password.isEmpty() || answer.isEmpty()) {
    show_message_box(_owner, QMessageBox::Warning, "Thiếu thông tin",
                     "Vui lòng nhập đầy đủ MST, mật khẩu và captcha.");
    return;
  }
  // The first captcha may still be loading or may have failed. This check also guards the
  // dereference of the optional when the key is copied below.
  if (!_current_captcha) {
    show_message_box(_owner, QMessageBox::Warning, "Captcha", "Captcha chưa sẵn sàng, vui lòng thử lại.");
    return;
  }
  login_button->setEnabled(false);
  // The request gets copies of the texts, so it never reads widgets from the background. The
  // session manager is passed by address and has to outlive the request. The success handler
  // receives the tax code and password as sent, not as the fields may read by then.
  _pending_signals = AsyncRunner::instance().submit<AuthSession>(
      [manager = &_session_manager, username = username.toStdString(), password = password.toStdString(),
       key = _current_captcha->key,
       answer = answer.toStdString()] { return manager->login(username, password, key, answer); },
      this,
      [this, username, password](const AuthSession& session) {
        _on_login_success(session, username, password);
      },
      [this](const QString& message) { _on_login_error(message); });
}

// Runs on every change of the tax-code field, so a half-typed code is turned away before the
// keyring is asked. A password already present also stops it, which keeps typed text from being
// replaced.
void SignInForm::_fill_kept_password() {
  const QString tax_code = username_input->text().trimmed();
  if (!looks_like_tax_code(tax_code) || !password_input->text().isEmpty()) return;
  auto lookup = _secrets.read(SecretStore::portal_password_name(tax_code.toStdString()));
  QCoro::connect(std::move(lookup), this, [this, tax_code](const SecretResult& kept) {
    // Only into the fields as they were when asked: never over a password being typed.
    if (!kept.ok() || username_input->text().trimmed() != tax_code || !password_input->text().isEmpty())
      return;
    password_input->setText(QString::fromStdString(kept.value));
    // setChecked emits toggled before it returns, so the flag has to surround the call: it tells
    // _on_remember_toggled that the tick comes from a found password.
    _filling_kept_password = true;
    remember_password_box->setChecked(true);
    _filling_kept_password = false;
    captcha_input->setFocus();
  });
}

void SignInForm::_on_remember_toggled(bool checked) {
  if (!checked) {
    keyring_status_label->hide();
    return;
  }
  // A kept password was just read, so the keyring is known to work and needs no probe.
  if (_filling_kept_password) return;
  // Asked now, so that an unusable keyring is said before the login rather than after it.
  auto probe = _secrets.read(SecretStore::portal_password_name("probe"));
  // Only the outcome matters, not the value: the box is unticked when the keyring is unavailable,
  // and any other result leaves it ticked.
  QCoro::connect(std::move(probe), this, [this](const SecretResult& result) {
    if (result.outcome == SecretOutcome::Unavailable) _show_keyring_unavailable();
  });
}

void SignInForm::_show_keyring_unavailable() {
  // Unticking comes first because it triggers _on_remember_toggled(false), which hides the status
  // label. Showing the label before this line would hide it again at once.
  remember_password_box->setChecked(false);
  keyring_status_label->setText(keyring_unavailable_text() + " Mật khẩu sẽ không được ghi nhớ.");
  keyring_status_label->show();
}

// Called only after a successful login, so a rejected password is never written. The box is read
// at that moment, not when the login was sent, and an unticked box also removes a password kept
// earlier for this tax code.
void SignInForm::_keep_or_forget_password(const QString& tax_code, const QString& password) {
  const std::string name = SecretStore::portal_password_name(tax_code.toStdString());
  if (!remember_password_box->isChecked()) {
    // The box left off (or turned off) withdraws the leave to keep it.
    QCoro::connect(_secrets.remove(name), this, [](const SecretResult&) {});
    return;
  }
  QCoro::connect(_secrets.write(name, password.toStdString()), this, [this](const SecretResult& result) {
    if (!result.ok()) _show_keyring_unavailable();
  });
}

void SignInForm::_on_login_success(const AuthSession& session, const QString& tax_code,
                                   const QString& password) {
  // Enabled before the signal goes out, so that receivers of signed_in already find busy() false.
  // The keyring write started below is not awaited; its failure shows up later in the status
  // label.
  login_button->setEnabled(true);
  _keep_or_forget_password(tax_code, password);
  remember_tax_code(tax_code);
  _offer_recent_tax_codes();
  emit signed_in(session, tax_code);
}

void SignInForm::_on_login_error(const QString& message) {
  login_button->setEnabled(true);
  password_input->clear();
  show_message_box(_owner, QMessageBox::Critical, "Đăng nhập thất bại", _friendly_error(message));
  _refresh_captcha();
}

// Works on the text alone, looking for an error name or a status number, and the first match wins.
// A message containing "429" gives the rate-limit text, while one matching no test is shown in
// full after the general wording.
QString SignInForm::_friendly_error(const QString& message) {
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
