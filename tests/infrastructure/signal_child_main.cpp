// A program that stops as Pharnel does when the system asks it to, for tst_termination_signals.
// It shows a window and prints "ready"; once a signal has closed its windows it prints
// "closed" and, with --hang, stays as a shutdown that waits on a stuck worker would.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "app/infrastructure/termination_signals.h"

int main(int argc, char** argv) {
  const bool hang = argc > 1 && std::strcmp(argv[1], "--hang") == 0;
  QApplication app(argc, argv);
  pharnel::close_windows_on_termination_signals([] { QApplication::closeAllWindows(); });
  QWidget window;
  window.show();
  QTimer::singleShot(0, [] {
    std::puts("ready");
    std::fflush(stdout);
  });
  const int status = app.exec();
  std::puts("closed");
  std::fflush(stdout);
#ifdef Q_OS_UNIX
  while (hang) ::pause();
#endif
  return status;
}
