#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "config.h"

using namespace pharnel;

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
  void starts_finds_its_icon_and_ends_cleanly();
};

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

void TestProgramStart::starts_finds_its_icon_and_ends_cleanly() {
  const QString program = qEnvironmentVariable("PHARNEL_PROGRAM");
  QVERIFY2(QFileInfo(program).isExecutable(), qPrintable("no program at '" + program + "'"));
  const bool installed = qEnvironmentVariable("PHARNEL_PROGRAM_INSTALLED") == "1";
  const QString program_dir = QFileInfo(program).canonicalPath();

  QTemporaryDir root;
  QVERIFY(root.isValid());
  const QDir dirs(root.path());
  for (const char* name : {"home", "data", "config", "cache", "work"}) QVERIFY(dirs.mkpath(name));

  SilentProxy proxy;
  QVERIFY(proxy.listen(QHostAddress::LocalHost));
  const QString proxy_url = QString("http://127.0.0.1:%1").arg(proxy.serverPort());

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "HTTPS_PROXY", "HTTP_PROXY"}) {
    environment.remove(name);
  }
  environment.insert("https_proxy", proxy_url);
  environment.insert("http_proxy", proxy_url);
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("HOME", dirs.filePath("home"));
  environment.insert("XDG_DATA_HOME", dirs.filePath("data"));
  environment.insert("XDG_CONFIG_HOME", dirs.filePath("config"));
  environment.insert("XDG_CACHE_HOME", dirs.filePath("cache"));

  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(dirs.filePath("work"));
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(program, {});
  QVERIFY(process.waitForStarted());

  // The login window asks for a captcha as soon as it exists.
  const QByteArray portal = "CONNECT " + QUrl(QString::fromStdString(BASE_URL)).host().toUtf8() + ":443";
  QTRY_VERIFY_WITH_TIMEOUT(proxy.received.startsWith(portal), 45000);
  QCOMPARE(process.state(), QProcess::Running);

  // A menu-started copy writes nothing into the folder it was started from.
  const QString log_file = installed ? dirs.filePath("data/KORLEM/Pharnel/logs/app.log")
                                     : dirs.filePath("work/logs/app.log");
  QCOMPARE(QFileInfo::exists(dirs.filePath("work/logs")), !installed);
  const QString icon = QDir::cleanPath(program_dir + (installed ? "/../share/pharnel" : "") + "/assets/icon.ico");
  QVERIFY(QFileInfo(icon).isFile());
  const QString log = read_text(log_file);
  QVERIFY2(log.contains("[INFO] app.app_controller: Started Pharnel by KORLEM v1.0.2 from " + program_dir + "\n"),
           qPrintable(log));
  QVERIFY2(log.contains("[INFO] app.app_controller: Window icon: " + icon + "\n"), qPrintable(log));

  process.terminate();
  QVERIFY(process.waitForFinished(30000));
  QCOMPARE(process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_program_start.moc"
