/*
 * Checks that the settings file and its folder are closed to other users after the program has
 * written to them. The test first plants a file that anyone can read at the settings path, then
 * writes through remember_tax_code() and through user_settings() directly, and reads the
 * permissions back from disk.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include "app/ui/recent_tax_codes.h"
#include "app/ui/widgets.h"
#include "support/test_helpers.h"

using namespace pharnel;

class TestUserSettings : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void settings_file_is_the_owners_alone();
};

void TestUserSettings::initTestCase() {
  // Must run before the settings path is first asked for, or the test would empty a real settings
  // file.
  pharnel::testing::use_private_settings();
}

// The file lists the client companies' tax codes: no other user of the machine may read it,
// even when an earlier version left it readable.
void TestUserSettings::settings_file_is_the_owners_alone() {
  const QString path = user_settings()->fileName();
  QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
  {
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  }
  remember_tax_code("0312345678");
  user_settings()->setValue("search_window/geometry", QByteArray("x"));
  QCOMPARE(recent_tax_codes(), QStringList({"0312345678"}));
  // Qt reports the current user's rights as ReadUser and WriteUser beside the owner's bits, so
  // these are masked out before the exact comparison.
  QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
           QFile::ReadOwner | QFile::WriteOwner);
  const QFile::Permissions folder = QFileInfo(QFileInfo(path).absolutePath()).permissions();
  QVERIFY(!(folder & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther)));
}

QTEST_MAIN(TestUserSettings)
#include "tst_user_settings.moc"
