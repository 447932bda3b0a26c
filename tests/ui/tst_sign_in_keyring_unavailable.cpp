// The "remember the password" box on a desktop without a usable keyring (a session bus address
// where nothing listens): a clear line, the box stays off, signing in works as before.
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
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

class TestSignInKeyringUnavailable : public QObject {
  Q_OBJECT
  QTemporaryDir config_home_;

 private slots:
  // The variable must be set before the first settings access, so that whatever the form stores
  // lands in a temporary folder that lives as long as the test object.
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8()); }
  void ticking_the_box_says_the_keyring_cannot_be_used();
};

void TestSignInKeyringUnavailable::ticking_the_box_says_the_keyring_cannot_be_used() {
  FakePortal portal;
  portal.set_captcha(FakePortal::svg_picture(), "a1b2c");
  portal.set_account("0101234567", "pw-1");
  SessionManager manager(portal.make_client());
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  SignInForm form(manager, &window, layout);
  window.show();
  QTRY_VERIFY(!form.captcha_image_label->pixmap().isNull());
  form.username_input->setText("0101234567");
  form.password_input->setText("pw-1");
  form.remember_password_box->setChecked(true);
  // The keyring's answer is waited for with the event loop running. The label can count as visible
  // only because the window was shown above.
  QTRY_VERIFY(form.keyring_status_label->isVisible());
  QCOMPARE(form.keyring_status_label->text(),
           keyring_unavailable_text() + " Mật khẩu sẽ không được ghi nhớ.");
  // The test ticked the box and did not untick it, so the form has taken the tick back by itself.
  QVERIFY(!form.remember_password_box->isChecked());

  QSignalSpy signed_in(&form, &SignInForm::signed_in);
  form.captcha_input->setText("a1b2c");
  form.login_button->click();
  // wait() counts only a signal that arrives while it runs, so the login has to finish after
  // click() has returned.
  QVERIFY(signed_in.wait(10000));
}

QTEST_MAIN(TestSignInKeyringUnavailable)
#include "tst_sign_in_keyring_unavailable.moc"
