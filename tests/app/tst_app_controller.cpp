#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/app_controller.h"
#include "app/ui/sign_in_dialog.h"
#include "app/utils/program_paths.h"
#include "config.h"
#include "support/fake_portal.h"
#include "support/message_box_closer.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

class TestAppController : public QObject {
  Q_OBJECT
  QTemporaryDir config_home_;

 private slots:
  // Signing in remembers the tax code in the settings: never the user's own file.
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8()); }
  void login_leads_to_one_search_window();
  void closing_the_sign_in_dialog_keeps_the_program_running();
  void development_build_finds_its_icon();
};

void TestAppController::development_build_finds_its_icon() {
  // The build puts the data files beside the programs it makes, tests included.
  const QString icon_path = resource_path(APP_ICON_PATH);
  QCOMPARE(icon_path, QCoreApplication::applicationDirPath() + "/assets/icon.ico");
  QVERIFY(!QIcon(icon_path).pixmap(32, 32).isNull());
}

void TestAppController::login_leads_to_one_search_window() {
  MessageBoxCloser closer;  // a box would be a failure below, but must never hang the test
  FakePortal portal;
  portal.set_captcha(FakePortal::svg_picture(), "abcde");
  portal.set_account("0101234567", "pw");
  AppController controller(std::make_unique<SessionManager>(portal.make_client()));
  QVERIFY(controller.login_window->isVisible());
  QCOMPARE(controller.login_window->windowTitle(), QString::fromStdString(APP_TITLE));
  QVERIFY(!controller.search_window);

  QTRY_VERIFY(!controller.login_window->captcha_image_label->pixmap().isNull());
  controller.login_window->username_input->setText("0101234567");
  controller.login_window->password_input->setText("pw");
  controller.login_window->captcha_input->setText("abcde");
  QTest::mouseClick(controller.login_window->login_button, Qt::LeftButton);

  QTRY_VERIFY(controller.search_window);
  QVERIFY(controller.search_window->isVisible());
  QVERIFY(!controller.login_window->isVisible());
  QCOMPARE(controller.search_window->windowTitle(), QString::fromStdString(APP_TITLE));
  // The login window is hidden, not destroyed, and the program keeps running.
  QVERIFY(controller.login_window);
  // One main window, holding the company's search window as its one tab.
  int main_windows = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    main_windows += qobject_cast<CompanyTabs*>(widget) != nullptr;
  QCOMPARE(main_windows, 1);
  QVERIFY(controller.main_window->isVisible());
  QCOMPARE(controller.main_window->count(), 1);
  QCOMPARE(controller.main_window->window_at(0), controller.search_window.data());
  QCOMPARE(controller.main_window->tabs->tabText(0), QString("0101234567"));
  QCOMPARE(closer.count(), 0);
  QCOMPARE(portal.login_requests().size(), 1u);
}

void TestAppController::closing_the_sign_in_dialog_keeps_the_program_running() {
  MessageBoxCloser closer;
  FakePortal portal;
  portal.set_captcha(FakePortal::svg_picture(), "abcde");
  portal.set_account("0101234567", "pw");
  AppController controller(std::make_unique<SessionManager>(portal.make_client()));
  QTRY_VERIFY(!controller.login_window->captcha_image_label->pixmap().isNull());
  controller.login_window->username_input->setText("0101234567");
  controller.login_window->password_input->setText("pw");
  controller.login_window->captcha_input->setText("abcde");
  QTest::keyClick(controller.login_window->captcha_input, Qt::Key_Return);
  QTRY_VERIFY(controller.search_window);
  SearchWindow& window = *controller.search_window;
  QCOMPARE(window.findChild<QLabel*>("company_label")->text(), QString("MST: 0101234567"));

  // In the program's own event loop: the dialog opens and is closed, and only the closing of
  // the main window ends the loop, with exit code 0.
  bool dialog_closed = false;
  bool still_running_after_the_dialog = false;
  QTimer::singleShot(0, &window, [&] { window.findChild<QPushButton*>("change_company_button")->click(); });
  QTimer::singleShot(300, &window, [&] {
    if (auto* dialog = window.findChild<SignInDialog*>("sign_in_dialog")) {
      dialog->findChild<QPushButton*>("sign_in_cancel_button")->click();
      dialog_closed = true;
    }
  });
  QTimer::singleShot(600, &window, [&] {
    still_running_after_the_dialog = true;
    controller.main_window->close();
  });
  QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });  // never hang
  const int exit_code = QApplication::exec();
  QVERIFY(dialog_closed);
  QVERIFY(still_running_after_the_dialog);
  QCOMPARE(exit_code, 0);
  QCOMPARE(closer.count(), 0);
}

QTEST_MAIN(TestAppController)
#include "tst_app_controller.moc"
