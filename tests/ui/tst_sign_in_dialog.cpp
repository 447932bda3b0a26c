// The sign-in dialog over the search window: the login window's flow in a modal dialog,
// for signing in again or with another company.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/services/invoice_service.h"
#include "app/ui/login_window.h"
#include "app/ui/recent_tax_codes.h"
#include "app/ui/sign_in_dialog.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/message_box_closer.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const std::string _USER = "0101234567";
const std::string _PASSWORD = "Mat-khau 1";
// The picture and this answer are given to the fake portal separately, so a test types this text
// and does not read it from the image.
const std::string _ANSWER = "q7w8e";

// A portal, a session already signed in, and a window for the dialog to sit on.
struct Setup {
  // Members are destroyed in reverse order: the dialog goes before its parent widget and before
  // the manager it refers to, and the portal goes last. The dialog has both a Qt parent and a
  // unique_ptr; going first, it leaves the parent's child list and is deleted once.
  FakePortal portal;
  std::unique_ptr<SessionManager> manager;
  QWidget owner;
  std::unique_ptr<SignInDialog> dialog;

  // The captcha and the account must be set before the login that uses them. That login takes
  // token 1 and counts as one login request, so the tests' expected totals start from one, not
  // zero.
  Setup() {
    portal.set_captcha(FakePortal::svg_picture(), _ANSWER);
    portal.set_account(_USER, _PASSWORD);
    portal.issue_new_token_per_login();
    manager = std::make_unique<SessionManager>(portal.make_client());
    run_on_loop<AuthSession>([this] { return login_through_captcha(*manager, _USER, _PASSWORD, _ANSWER); });
    owner.show();
  }
  // Returns at once, as QDialog::open() does not block, so a test can look at the dialog while its
  // captcha is still loading. On a second call the new dialog is built before the assignment
  // destroys the previous one.
  void open(const QString& tax_code = QString::fromStdString(_USER)) {
    dialog = std::make_unique<SignInDialog>(*manager, "Đăng nhập lại", "Phiên đăng nhập đã hết hạn.",
                                            tax_code, &owner);
    dialog->open();
  }
  void wait_for_captcha() { QTRY_VERIFY(!dialog->form->captcha_image_label->pixmap().isNull()); }
  // The bearer token that the next portal request carries.
  std::string token_in_use() {
    return run_on_loop<std::string>([this]() -> QCoro::Task<std::string> {
      // Without an Authorization header the result is an empty string, which fails the token
      // comparisons.
      for (const auto& [name, value] : manager->get_auth_headers())
        if (name == "Authorization") co_return value;
      co_return std::string();
    });
  }
};

}  // namespace

// Each test function, and each data row, builds its own Setup, so tokens and request counts do not
// carry over. The configuration folder is shared by the whole run.
class TestSignInDialog : public QObject {
  Q_OBJECT
  QTemporaryDir config_home_;

 private slots:
  // Runs once before the tests, so that settings kept under XDG_CONFIG_HOME land in the temporary
  // folder and not in the user's own.
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8()); }
  void opens_before_the_captcha_arrives();
  void wrong_captcha_then_right_replaces_the_session();
  void cancel_changes_nothing();
  void closing_waits_for_a_login_under_way();
  void enter_in_any_field_signs_in_data();
  void enter_in_any_field_signs_in();
};

void TestSignInDialog::opens_before_the_captcha_arrives() {
  Setup setup;
  const nlohmann::ordered_json captcha = {{"key", "slow-1"}, {"content", FakePortal::svg_picture(90, 30)}};
  FakeResponse slow = FakeResponse::json(captcha.dump());
  slow.delay_seconds = 1.0;
  // Despite the call's name the reply is a valid captcha, only one second late. It has to be in
  // place before the dialog opens and asks for one.
  setup.portal.fail_captcha_with(slow);
  setup.open();
  // Shown at once; the captcha, a second away, arrives into the open dialog.
  QVERIFY(setup.dialog->isVisible());
  QVERIFY(setup.dialog->isModal());
  QVERIFY(setup.dialog->form->captcha_image_label->pixmap().isNull());
  QCOMPARE(setup.dialog->windowTitle(), QString("Đăng nhập lại"));
  QCOMPARE(setup.dialog->explanation_label->text(), QString("Phiên đăng nhập đã hết hạn."));
  QCOMPARE(setup.dialog->findChild<QLineEdit*>("username_input")->text(), QString::fromStdString(_USER));
  // The size 90 by 30 identifies the delayed picture as the one now shown.
  QTRY_COMPARE(setup.dialog->form->captcha_image_label->pixmap().size(), QSize(90, 30));
  // The tax code known, the password is typed next; without one (another company), the code.
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(setup.dialog->form->password_input));
  setup.open(QString());
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(setup.dialog->form->username_input));
}

void TestSignInDialog::wrong_captcha_then_right_replaces_the_session() {
  Setup setup;
  const std::string first_token = setup.token_in_use();
  QCOMPARE(first_token, std::string("Bearer fake-portal-token-1"));
  MessageBoxCloser closer;
  setup.open();
  setup.wait_for_captcha();
  SignInDialog& dialog = *setup.dialog;
  dialog.findChild<QLineEdit*>("password_input")->setText(QString::fromStdString(_PASSWORD));
  dialog.findChild<QLineEdit*>("captcha_input")->setText("wrong");
  // The next captcha has its own size, so that its arrival shows.
  setup.portal.set_captcha(FakePortal::svg_picture(100, 30), _ANSWER);
  dialog.findChild<QPushButton*>("login_button")->click();
  QTRY_COMPARE(closer.count(), 1);
  // The login window's texts, in its order.
  QCOMPARE(closer.boxes()[0].title, QString("Đăng nhập thất bại"));
  QCOMPARE(closer.boxes()[0].text,
           LoginWindow::_friendly_error("Mã captcha hoặc thông tin đăng nhập không đúng."));
  QCOMPARE(closer.boxes()[0].icon, QMessageBox::Critical);
  QVERIFY(dialog.isVisible());
  QVERIFY(dialog.findChild<QLineEdit*>("password_input")->text().isEmpty());
  QCOMPARE(setup.token_in_use(), first_token);               // a failed login leaves the session alone
  // Three requests: one for the login in Setup, one when the dialog opened, one after the failed
  // attempt.
  QTRY_COMPARE(setup.portal.captcha_requests().size(), 3u);  // the new captcha after the box

  // The portal counts a request before its picture reaches the label, so the count alone does not
  // show that the form is ready for the second try.
  QTRY_COMPARE(dialog.form->captcha_image_label->pixmap().size(), QSize(100, 30));
  dialog.findChild<QLineEdit*>("password_input")->setText(QString::fromStdString(_PASSWORD));
  dialog.findChild<QLineEdit*>("captcha_input")->setText(QString::fromStdString(_ANSWER));
  // wait() succeeds only for a signal emitted while it waits. The click must therefore return
  // before the login is complete, which holds as the reply comes through the event loop.
  QSignalSpy finished(&dialog, &QDialog::finished);
  dialog.findChild<QPushButton*>("login_button")->click();
  QVERIFY(finished.wait());
  QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
  QCOMPARE(dialog.signed_in_tax_code(), QString::fromStdString(_USER));
  // Number 2, not 3: the refused attempt used up no token.
  QCOMPARE(setup.token_in_use(), std::string("Bearer fake-portal-token-2"));
  // value(0) gives an empty string for an empty list, so a code that was not remembered fails the
  // comparison without an out-of-range access.
  QCOMPARE(recent_tax_codes().value(0), QString::fromStdString(_USER));
  QVERIFY(setup.owner.isVisible());
}

void TestSignInDialog::cancel_changes_nothing() {
  Setup setup;
  setup.open();
  setup.wait_for_captcha();
  QSignalSpy finished(setup.dialog.get(), &QDialog::finished);
  setup.dialog->findChild<QPushButton*>("sign_in_cancel_button")->click();
  // Checked without waiting: with no login running, cancelling finishes the dialog within the
  // click.
  QCOMPARE(finished.count(), 1);
  QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
  QVERIFY(setup.dialog->signed_in_tax_code().isEmpty());
  QCOMPARE(setup.portal.login_requests().size(), 1u);  // the one before the dialog
  QCOMPARE(setup.token_in_use(), std::string("Bearer fake-portal-token-1"));
}

void TestSignInDialog::closing_waits_for_a_login_under_way() {
  Setup setup;
  setup.open();
  setup.wait_for_captcha();
  FakeResponse slow = FakeResponse::json(R"({"token":"slow-token"})");
  slow.delay_seconds = 0.5;
  // This reply also carries a token, so the login succeeds; the half second keeps it running while
  // reject() is called.
  setup.portal.fail_login_with(slow);
  setup.dialog->form->password_input->setText(QString::fromStdString(_PASSWORD));
  setup.dialog->form->captcha_input->setText(QString::fromStdString(_ANSWER));
  QSignalSpy finished(setup.dialog.get(), &QDialog::finished);
  setup.dialog->form->login_button->click();
  setup.dialog->reject();  // Escape or the window's close button while the login runs
  QVERIFY(setup.dialog->isVisible());
  QVERIFY(finished.wait());
  // The earlier reject() is not applied afterwards: the login's success decides the result, and
  // its token is in use.
  QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
  QCOMPARE(setup.token_in_use(), std::string("Bearer slow-token"));
}

// Qt Test pairs this with the test of the same name without "_data" and runs that once per row.
// The values are object names for findChild.
void TestSignInDialog::enter_in_any_field_signs_in_data() {
  QTest::addColumn<QString>("field");
  QTest::newRow("tax code") << "username_input";
  QTest::newRow("password") << "password_input";
  QTest::newRow("captcha answer") << "captcha_input";
}

void TestSignInDialog::enter_in_any_field_signs_in() {
  QFETCH(QString, field);
  Setup setup;
  MessageBoxCloser closer;
  setup.open();
  setup.wait_for_captcha();
  setup.dialog->form->password_input->setText(QString::fromStdString(_PASSWORD));
  setup.dialog->form->captcha_input->setText(QString::fromStdString(_ANSWER));
  QSignalSpy finished(setup.dialog.get(), &QDialog::finished);
  auto* input = setup.dialog->findChild<QLineEdit*>(field);
  input->setFocus();
  QTest::keyClick(input, Qt::Key_Return);
  QVERIFY(finished.wait());
  QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
  // One login from Setup and one from Enter; a third would mean that a single key press submitted
  // the form twice.
  QCOMPARE(setup.portal.login_requests().size(), 2u);
  QCOMPARE(closer.count(), 0);
}

QTEST_MAIN(TestSignInDialog)
#include "tst_sign_in_dialog.moc"
