// Ending the program while a modal dialog is open. GTK's dialogs that wait for an
// answer (the print dialog, the file choosers, questions) run a main loop of
// their own inside the program's, and the program's loop cannot end before
// theirs does.
#pragma once

namespace dervalon::shell::gtk {

// Answers every open dialog with Cancel, as the user's own click on Cancel would:
// what the dialog was for does not happen (a download is cancelled, nothing is
// printed, a question counts as refused).
void cancel_open_dialogs();

// Ends the process with `code` one second from now, should the main loop still
// be running then (a dialog outside GTK's reach keeps it). Standard output and
// error are flushed first.
void end_process_soon(int code);

}  // namespace dervalon::shell::gtk
