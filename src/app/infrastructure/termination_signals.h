#pragma once
// Ends the program as if its windows were closed when the system asks it to stop.

#include <functional>

namespace pharnel {

// From now on SIGTERM, SIGINT and SIGHUP (a session logging out, Ctrl+C in a terminal)
// run `close_windows` on the GUI thread (the program closes its windows there: this layer
// knows no widgets), so that the event loop ends normally and the
// program exits with status 0 after its usual shutdown. The first such signal gives the
// three back their default action, so a second one ends the program at once however long
// the shutdown waits. A signal that the program was started to ignore (nohup) stays
// ignored. Call once, after the application object exists.
void close_windows_on_termination_signals(std::function<void()> close_windows);

}  // namespace pharnel
