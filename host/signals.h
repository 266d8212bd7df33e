// The host's signals, noted and acted on at the next idle point; and where the program is.
#pragma once

#include <string>

namespace host {

// SIGHUP, SIGTERM, SIGINT and SIGQUIT are noted and acted on at the next idle point.
void InstallSignalHandlers();
// The signal noted since the last call, or 0.
int TakePendingSignal();
bool SignalPending();
// For tests and the port: note a signal as the handler does.
void NoteSignal(int signal_number);
// A descriptor that becomes readable when a signal is noted (-1 before the handlers are
// installed), and the call that empties it again.
int SignalWakeFd();
void DrainSignalWake();
// Makes the wait return, as a noted signal does, with no signal noted; safe in a handler.
void WakeWait();
std::string SignalName(int signal_number);

// Puts /dev/null on each of descriptors 0 to 2 that the program was started without, so
// that no file or pipe the program opens later takes a standard descriptor's place. Output
// to a closed stdout then fails (opened for reading only), as it fails when closed.
void HoldStandardDescriptors();

// The host's full path of the running executable.
std::string HostExecutablePath(const char* argv0);

}  // namespace host
