/*
 * Blocks the log folder by putting a regular file at its path, then checks that a record still
 * reaches standard error and that the blocking file is left as a file.
 */
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/infrastructure/logger.h"
#include "config.h"
#include "support/test_helpers.h"

using namespace pharnel;

// When the log folder cannot be made, a channel writes to the console alone.
class TestLoggerFallback : public QObject {
  Q_OBJECT
 private slots:
  void console_only_when_the_folder_cannot_be_created() {
    std::filesystem::remove_all(LOG_DIR);
    std::ofstream(LOG_DIR) << "a file where the folder should be";
    testing::StderrCapture console;
    get_logger("app.fallback").info("vẫn chạy %d", 1);
    QVERIFY(console.text().find("[INFO] app.fallback: vẫn chạy 1") != std::string::npos);
    QVERIFY(std::filesystem::is_regular_file(LOG_DIR));
    // Clears the path so that a later run can create the folder.
    std::filesystem::remove(LOG_DIR);
  }
};

QTEST_GUILESS_MAIN(TestLoggerFallback)
#include "tst_logger_fallback.moc"
