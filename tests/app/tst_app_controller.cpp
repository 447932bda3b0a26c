#include <QApplication>
#include <QIcon>
#include <QTest>

#include "app/app_controller.h"
#include "config.h"

using namespace pharnel;

class TestAppController : public QObject {
  Q_OBJECT
 private slots:
  void login_leads_to_one_search_window();
  void development_build_finds_its_icon();
};

void TestAppController::development_build_finds_its_icon() {
  QVERIFY(QString::fromStdString(APP_ICON_PATH).endsWith("/assets/icon.ico"));
  QVERIFY(!QIcon(QString::fromStdString(APP_ICON_PATH)).pixmap(32, 32).isNull());
}

void TestAppController::login_leads_to_one_search_window() {
  AppController controller;
  QVERIFY(controller.login_window->isVisible());
  QCOMPARE(controller.login_window->windowTitle(), QString::fromStdString(APP_TITLE));
  QVERIFY(!controller.search_window);

  emit controller.login_window->login_succeeded(AuthSession{"token", {}});
  QVERIFY(controller.search_window);
  QVERIFY(controller.search_window->isVisible());
  QVERIFY(!controller.login_window->isVisible());
  QCOMPARE(controller.search_window->windowTitle(), QString::fromStdString(APP_TITLE));
  // The login window is hidden, not destroyed, and the program keeps running.
  QVERIFY(controller.login_window);
  int search_windows = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) search_windows += qobject_cast<SearchWindow*>(widget) != nullptr;
  QCOMPARE(search_windows, 1);
}

QTEST_MAIN(TestAppController)
#include "tst_app_controller.moc"
