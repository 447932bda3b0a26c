#include "app/infrastructure/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#endif

namespace pharnel {

#ifdef Q_OS_UNIX
namespace {

// A signal handler may only do async-signal-safe work: it writes one byte, and the GUI
// thread reads it through the event loop.
int _signal_pipe[2] = {-1, -1};

const int _STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
// Which of them the program handles; one that it was started to ignore is left alone.
volatile sig_atomic_t _handled[std::size(_STOP_SIGNALS)] = {};

void _on_signal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(_signal_pipe[0], &byte, 1);
  // The shutdown may wait long (a large workbook, a hung network share): the next stop
  // request ends the program at once. sigaction is async-signal-safe.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (std::size_t i = 0; i < std::size(_STOP_SIGNALS); ++i) {
    if (_handled[i]) ::sigaction(_STOP_SIGNALS[i], &default_action, nullptr);
  }
  errno = saved_errno;
}

void _handle(std::size_t index) {
  const int signal_number = _STOP_SIGNALS[index];
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = _on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  _handled[index] = 1;
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void close_windows_on_termination_signals(std::function<void()> close_windows) {
  if (_signal_pipe[0] != -1) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, _signal_pipe) != 0) return;
  // Neither end may block (a burst of signals must not stall the handler) or leak into
  // programs started from here.
  for (const int fd : _signal_pipe) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  auto* notifier = new QSocketNotifier(_signal_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(),
                   [close_windows = std::move(close_windows)] {
                     char bytes[16];
                     while (::read(_signal_pipe[1], bytes, sizeof bytes) > 0) {
                     }
                     if (close_windows) close_windows();
                   });
  for (std::size_t index = 0; index < std::size(_STOP_SIGNALS); ++index) _handle(index);
}

#else

// Other systems end a desktop program through its windows.
void close_windows_on_termination_signals(std::function<void()>) {}

#endif

}  // namespace pharnel
