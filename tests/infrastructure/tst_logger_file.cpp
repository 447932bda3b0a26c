#include <sys/stat.h>

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/infrastructure/logger.h"
#include "config.h"

using namespace pharnel;

// The program may send the log elsewhere than logs/app.log, once, before anything logs.
class TestLoggerFile : public QObject {
  Q_OBJECT
 private slots:
  void chosen_file_before_the_first_channel();
};

void TestLoggerFile::chosen_file_before_the_first_channel() {
  std::filesystem::remove_all(LOG_DIR);
  QTemporaryDir home;
  QVERIFY(home.isValid());
  const std::string chosen = home.path().toStdString() + "/KORLEM/Pharnel/logs/app.log";
  // An earlier run's log, left readable by everyone.
  std::filesystem::create_directories(std::filesystem::path(chosen).parent_path());
  std::ofstream(chosen) << "dòng của lần chạy trước\n";
  std::filesystem::permissions(std::filesystem::path(chosen).parent_path(), std::filesystem::perms(0755));
  std::filesystem::permissions(chosen, std::filesystem::perms(0644));
  QCOMPARE(log_file(), LOG_FILE);
  set_log_file(chosen);
  QCOMPARE(log_file(), chosen);

  get_logger("app.chosen").info("ghi vào %s", std::string("tệp đã chọn"));
  // Once channels write, their file stays.
  set_log_file(home.path().toStdString() + "/other.log");
  get_logger("app.later").info("vẫn tệp cũ");
  QCOMPARE(log_file(), chosen);

  std::ifstream in(chosen);
  std::stringstream text;
  text << in.rdbuf();
  QVERIFY(text.str().find("[INFO] app.chosen: ghi vào tệp đã chọn\n") != std::string::npos);
  QVERIFY(text.str().find("[INFO] app.later: vẫn tệp cũ\n") != std::string::npos);
  QVERIFY(text.str().starts_with("dòng của lần chạy trước\n"));
  // The log holds tax codes and invoice numbers: only its owner may read it.
  struct stat file {};
  struct stat folder {};
  QCOMPARE(::stat(chosen.c_str(), &file), 0);
  QCOMPARE(::stat(std::filesystem::path(chosen).parent_path().c_str(), &folder), 0);
  QCOMPARE(file.st_mode & 0777, 0600u);
  QCOMPARE(folder.st_mode & 0777, 0700u);
  QVERIFY(!std::filesystem::exists(LOG_DIR));
  QVERIFY(!std::filesystem::exists(home.path().toStdString() + "/other.log"));
}

QTEST_GUILESS_MAIN(TestLoggerFile)
#include "tst_logger_file.moc"
