// The "remember the password" box of the sign-in rows, against a real Secret Service in a
// private D-Bus session (tests/support/with_keyring.sh) and the fake portal.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/sign_in_form.h"
#include "support/fake_portal.h"
#include "support/message_box_closer.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const QString _USER = "0101234567";
const QString _PASSWORD = "Mật khẩu-7 riêng";
const QString _ANSWER = "q7w8e";

// One sign-in form on a window of its own, against the portal.
struct Rows {
  QWidget window;
  std::unique_ptr<SignInForm> form;
  explicit Rows(SessionManager& manager) {
    auto* layout = new QVBoxLayout(&window);
    form = std::make_unique<SignInForm>(manager, &window, layout);
    window.show();
    QTRY_VERIFY(!form->captcha_image_label->pixmap().isNull());
  }
  bool sign_in() {
    QSignalSpy signed_in(form.get(), &SignInForm::signed_in);
    form->captcha_input->setText(_ANSWER);
    form->login_button->click();
    return signed_in.wait(10000);
  }
};

SecretResult kept(const QString& tax_code) {
  return QCoro::waitFor(SecretStore().read(SecretStore::portal_password_name(tax_code.toStdString())));
}

}  // namespace

class TestSignInKeyring : public QObject {
  Q_OBJECT
  QTemporaryDir config_home_;
  FakePortal portal_;
  std::unique_ptr<SessionManager> manager_;

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8());
    portal_.set_captcha(FakePortal::svg_picture(), _ANSWER.toStdString());
    portal_.set_account(_USER.toStdString(), _PASSWORD.toStdString());
    manager_ = std::make_unique<SessionManager>(portal_.make_client());
  }
  void kept_password_fills_in_so_only_the_captcha_is_asked();
};

void TestSignInKeyring::kept_password_fills_in_so_only_the_captcha_is_asked() {
  LogTail log;
  {
    Rows rows(*manager_);
    QVERIFY(!rows.form->remember_password_box->isChecked());  // off until the user allows it
    rows.form->username_input->setText(_USER);
    rows.form->password_input->setText(_PASSWORD);
    rows.form->remember_password_box->setChecked(true);
    QVERIFY(rows.sign_in());
    QTRY_COMPARE(kept(_USER).value, _PASSWORD.toStdString());
    QVERIFY(rows.form->keyring_status_label->isHidden());
  }
  {
    // Next time: the tax code alone brings the password back and ticks the box.
    Rows rows(*manager_);
    rows.form->username_input->setText(_USER);
    QTRY_COMPARE(rows.form->password_input->text(), _PASSWORD);
    QVERIFY(rows.form->remember_password_box->isChecked());
    QVERIFY(rows.sign_in());
  }
  {
    // A password being typed is never replaced by the kept one.
    Rows rows(*manager_);
    rows.form->password_input->setText("typed");
    rows.form->username_input->setText(_USER);
    QTest::qWait(300);
    QCOMPARE(rows.form->password_input->text(), QString("typed"));
  }
  {
    // Untying the box withdraws the leave: the kept password is forgotten at the next login.
    Rows rows(*manager_);
    rows.form->username_input->setText(_USER);
    QTRY_COMPARE(rows.form->password_input->text(), _PASSWORD);
    rows.form->remember_password_box->setChecked(false);
    QVERIFY(rows.sign_in());
    QTRY_COMPARE(kept(_USER).outcome, SecretOutcome::NotFound);
  }
  {
    // An unknown tax code fills nothing and leaves the box off.
    Rows rows(*manager_);
    rows.form->username_input->setText("0319876543");
    QTest::qWait(300);
    QVERIFY(rows.form->password_input->text().isEmpty());
    QVERIFY(!rows.form->remember_password_box->isChecked());
  }
  // The password never reached the settings or the log.
  QVERIFY(!contents_of_files_under(config_home_.path()).contains(_PASSWORD.toUtf8()));
  QVERIFY(
      contents_of_files_under(config_home_.path()).contains(_USER.toUtf8()));  // the recent tax code is there
  QVERIFY(log.text().find(_PASSWORD.toStdString()) == std::string::npos);
}

QTEST_MAIN(TestSignInKeyring)
#include "tst_sign_in_keyring.moc"
