#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Accepts connections, keeps them open and records what arrives.
class SilentProxy : public QTcpServer {
 public:
  SilentProxy() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { received += socket->readAll(); });
      }
    });
  }
  QByteArray received;
};

QString read_text(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

// The real program, started as a user starts it (offscreen here): it names itself, finds
// its icon, comes up and asks the portal for a captcha, and ends with status 0 when the
// system asks it to stop, which closes its windows. The program is the one in
// PHARNEL_PROGRAM; PHARNEL_PROGRAM_INSTALLED=1 says it is an installed copy.
//
// The portal is reached only through a proxy on 127.0.0.1 that takes the connection and
// never answers, so nothing leaves the machine and the captcha request stays under way.
class TestProgramStart : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void starts_finds_its_icon_and_ends_cleanly();
  void starts_without_its_icon();

 private:
  // Starts `program` in a fresh profile and waits until it asks for a captcha; then the
  // log (where an installed copy or a build-tree program writes it) and a clean end.
  void run_until_up(const QString& program, bool installed);
  void stop_cleanly();

  std::unique_ptr<QTemporaryDir> root_;
  QDir dirs_;
  std::unique_ptr<SilentProxy> proxy_;
  std::unique_ptr<QProcess> process_;
  QString log_;
};

void TestProgramStart::init() {
  root_ = std::make_unique<QTemporaryDir>();
  QVERIFY(root_->isValid());
  dirs_ = QDir(root_->path());
  for (const char* name : {"home", "data", "config", "cache", "work", "alone"}) QVERIFY(dirs_.mkpath(name));
  proxy_ = std::make_unique<SilentProxy>();
  QVERIFY(proxy_->listen(QHostAddress::LocalHost));
  process_ = std::make_unique<QProcess>();
  log_.clear();
}

// A program left running by a failed check must not outlive its temporary profile.
void TestProgramStart::cleanup() {
  process_->kill();
  process_->waitForFinished();
  process_.reset();
}

void TestProgramStart::run_until_up(const QString& program, bool installed) {
  QVERIFY2(QFileInfo(program).isExecutable(), qPrintable("no program at '" + program + "'"));
  const QString proxy_url = QString("http://127.0.0.1:%1").arg(proxy_->serverPort());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The program's own built-in portal address, reached through the proxy alone.
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "HTTPS_PROXY", "HTTP_PROXY",
                           "PHARNEL_PORTAL_URL"}) {
    environment.remove(name);
  }
  environment.insert("https_proxy", proxy_url);
  environment.insert("http_proxy", proxy_url);
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("HOME", dirs_.filePath("home"));
  environment.insert("XDG_DATA_HOME", dirs_.filePath("data"));
  environment.insert("XDG_CONFIG_HOME", dirs_.filePath("config"));
  environment.insert("XDG_CACHE_HOME", dirs_.filePath("cache"));
  process_->setProcessEnvironment(environment);
  process_->setWorkingDirectory(dirs_.filePath("work"));
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_->start(program, {});
  QVERIFY(process_->waitForStarted());

  // The login window asks for a captcha as soon as it exists.
  QTRY_VERIFY_WITH_TIMEOUT(proxy_->received.startsWith("CONNECT hoadondientu.gdt.gov.vn:443 "), 45000);
  QCOMPARE(process_->state(), QProcess::Running);

  // A menu-started copy writes nothing into the folder it was started from.
  QCOMPARE(QFileInfo::exists(dirs_.filePath("work/logs")), !installed);
  log_ = read_text(installed ? dirs_.filePath("data/KORLEM/Pharnel/logs/app.log")
                             : dirs_.filePath("work/logs/app.log"));
  const QString started = "[INFO] app.app_controller: Started Pharnel by KORLEM v1.0.2 from " +
                          QFileInfo(program).canonicalPath() + "\n";
  QVERIFY2(log_.contains(started), qPrintable(log_));
}

void TestProgramStart::stop_cleanly() {
  process_->terminate();
  QVERIFY(process_->waitForFinished(30000));
  QCOMPARE(process_->exitStatus(), QProcess::NormalExit);
  QCOMPARE(process_->exitCode(), 0);
}

void TestProgramStart::starts_finds_its_icon_and_ends_cleanly() {
  const QString program = qEnvironmentVariable("PHARNEL_PROGRAM");
  const bool installed = qEnvironmentVariable("PHARNEL_PROGRAM_INSTALLED") == "1";
  run_until_up(program, installed);
  if (QTest::currentTestFailed()) return;
  const QString program_dir = QFileInfo(program).canonicalPath();
  const QString icon =
      QDir::cleanPath(program_dir + (installed ? "/../share/pharnel" : "") + "/assets/icon.ico");
  QVERIFY(QFileInfo(icon).isFile());
  QVERIFY2(log_.contains("[INFO] app.app_controller: Window icon: " + icon + "\n"), qPrintable(log_));
  stop_cleanly();
}

// A copy without its data files still runs, with the platform's default icon.
void TestProgramStart::starts_without_its_icon() {
  const QString program = dirs_.filePath("alone/pharnel");
  QVERIFY(QFile::copy(qEnvironmentVariable("PHARNEL_PROGRAM"), program));
  run_until_up(program, false);
  if (QTest::currentTestFailed()) return;
  const QString missing = "[WARNING] app.app_controller: Window icon not found or unreadable: " +
                          QFileInfo(program).canonicalPath() + "/assets/icon.ico; the default icon is used\n";
  QVERIFY2(log_.contains(missing), qPrintable(log_));
  stop_cleanly();
}

QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_program_start.moc"
