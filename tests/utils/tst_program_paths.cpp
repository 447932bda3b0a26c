/*
 * Builds small folder trees in a temporary directory and asks program_paths_for what it makes of
 * them. A program in a bin folder with share/pharnel beside that folder counts as installed: it
 * reads from there and logs under the user's data folder. In the other layouts it reads from its
 * own folder and logs relative to the working directory.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "app/utils/program_paths.h"

using namespace pharnel;

// Which copy of the program runs decides where it reads its data and writes its log.
class TestProgramPaths : public QObject {
  Q_OBJECT
 private slots:
  void layouts_data();
  void layouts();
};

void TestProgramPaths::layouts_data() {
  QTest::addColumn<QStringList>("folders");  // made under a temporary root
  QTest::addColumn<QString>("program_dir");
  QTest::addColumn<QString>("user_data_dir");  // "-" for none
  QTest::addColumn<bool>("installed");
  QTest::addColumn<QString>("resource_dir");
  QTest::addColumn<QString>("log_file");  // relative to the working directory without the root

  QTest::newRow("installed under /usr") << QStringList{"usr/bin", "usr/share/pharnel/assets"} << "usr/bin"
                                        << "home/.local/share" << true << "usr/share/pharnel"
                                        << "home/.local/share/KORLEM/Pharnel/logs/app.log";
  // The data folder is found from the program's own place, not from a fixed /usr, and it counts
  // even without an assets folder in it.
  QTest::newRow("installed tree moved to another prefix")
      << QStringList{"opt/x/bin", "opt/x/share/pharnel"} << "opt/x/bin"
      << "data" << true << "opt/x/share/pharnel"
      << "data/KORLEM/Pharnel/logs/app.log";
  QTest::newRow("build tree") << QStringList{"build/dev/assets"} << "build/dev"
                              << "data" << false << "build/dev"
                              << "@logs/app.log";
  // A folder named bin is not enough; without share/pharnel the program is treated like a build
  // tree.
  QTest::newRow("bin folder without the data folder")
      << QStringList{"usr/bin", "usr/share/other"} << "usr/bin"
      << "data" << false << "usr/bin"
      << "@logs/app.log";
  // The two answers are independent: the program is still installed and reads its shared data, but
  // with no user folder to write to, the log falls back to the relative path.
  QTest::newRow("installed, no user data folder known")
      << QStringList{"usr/bin", "usr/share/pharnel"} << "usr/bin"
      << "-" << true << "usr/share/pharnel"
      << "@logs/app.log";
}

void TestProgramPaths::layouts() {
  QFETCH(QStringList, folders);
  QFETCH(QString, program_dir);
  QFETCH(QString, user_data_dir);
  QFETCH(bool, installed);
  QFETCH(QString, resource_dir);
  QFETCH(QString, log_file);
  QTemporaryDir root;
  QVERIFY(root.isValid());
  for (const QString& folder : folders) QVERIFY(QDir(root.path()).mkpath(folder));
  // Captures the temporary directory by reference, so it may be used only while root lives, which
  // is until the end of this slot.
  const auto under_root = [&](const QString& path) { return root.path() + "/" + path; };

  // "-" becomes a null QString, the way to say that no user data folder is known.
  const ProgramPaths paths = program_paths_for(under_root(program_dir),
                                               user_data_dir == "-" ? QString() : under_root(user_data_dir));
  QCOMPARE(paths.installed, installed);
  // Compared as plain text, so the path must come back tidied; one that still went through bin/..
  // would fail although it names the same folder.
  QCOMPARE(paths.resource_dir, under_root(resource_dir));
  // "@" marks a path left relative, under the working directory.
  QCOMPARE(paths.log_file, log_file.startsWith("@") ? log_file.mid(1) : under_root(log_file));
}

QTEST_GUILESS_MAIN(TestProgramPaths)
#include "tst_program_paths.moc"
