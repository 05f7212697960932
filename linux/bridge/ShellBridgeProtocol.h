// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bridge between Quellmar and its code inside the desktop shell, version 1: the KWin script
// (data/kwin/quellmar.js) and the GNOME Shell extension (data/gnome-shell/) both speak the other
// side of it; a change to either changes all three and the version.
//
// Transport. Every message is a method call from the shell's connection to Quellmar's object on
// its session bus name; the shell's own code can call out but, on KWin, offer nothing. The
// object path and interface depend on the shell (KWinBridgeProtocol.h, GnomeBridgeProtocol.h).
// Quellmar accepts calls only from the unique name that owns the shell's well-known name at that
// moment (org.kde.KWin, org.gnome.Shell); a call from any other connection gets an error and is
// otherwise ignored (logged once per sender). Each argument is one JSON object as a string.
// The GNOME extension in turn calls only the unique name it said hello to, and says hello only
// to an owner of io.quellmar.Quellmar whose process (the bus's GetConnectionUnixProcessID) runs
// the installed quellmar (/proc/PID/exe).
//
//   Report(s event)     the shell tells Quellmar what happened; the reply is empty.
//   Next(s cursor) -> s the long poll for commands: Quellmar answers when it has commands after
//                       the cursor, or with none after kHeartbeatMs, and the shell calls again
//                       from the reply's handler.
//
// Every message carries "v" (kVersion) and "session" (a random string the shell's code picks
// when it starts). Reports carry "seq": 0 for the "hello" that opens a session, then one more
// each time. A report of another version, of a session other than the last hello's, out of
// sequence, or malformed is refused and dropped: Quellmar acts on none of it, and nothing is
// unlocked by any report in any case (only an owner's authentication unlocks).
//
// Reports ("kind"):
//   hello        {}                       the shell's code started (Quellmar then sends its state)
//   activated    {window, enforced}       the active window changed; "enforced": the window
//                                         belongs to a locked app and was minimized in the same
//                                         handler, before the shell painted it
//   added        {window, enforced}       a window was mapped
//   removed      {window}
//   minimized    {window, byScript}       "byScript": the shell's code did it (enforcing or a
//                                         command)
//   unminimized  {window, enforced}
//   ack          {serial, generation}     a "state" command is in force
//   done         {serial, ok, count}      a "minimize" (ok: every window of the process is
//                                         minimized), "activate" (ok: its window is active) or
//                                         "cover" (ok: the shield is on every monitor and has the
//                                         keyboard) command has been carried out
//   echo         {serial}                 the answer to "echo"
//   action       {name}                   GNOME: the shield's "unlock" or "back" button (or
//                                         Return, Escape) was used; Quellmar decides what follows
//   menu         {row}                    GNOME: a top-bar row the session interface does not
//                                         offer: "turnOn", "turnOff", "endLockOnEveryReturn",
//                                         "quit" (those that weaken protection still ask the
//                                         owner, as from the tray)
//   bye          {lockScreen}             GNOME: the extension is being disabled and enforces
//                                         nothing from now on; "lockScreen": the Shell disables
//                                         it for its lock screen (and enables it again after),
//                                         not because it was switched off. Ends the session.
// Every report also carries "t", the shell's clock in milliseconds, for timing figures.
// "window" is {"id": string, "desktopFile": string (the ID with ".desktop", or ""), "pid":
// number, "normal": bool, "minimized": bool, "active": bool}.
//
// Commands (in Next's reply {"v", "commands": [...]}, each with a rising "serial"):
//   state     {generation, quellmarPid, protected: [ID], unlocked: [[ID, pid]], agentPids: [pid]}
//             the apps locked right now are the protected ones except the unlocked instances;
//             the shell enforces it from then on and answers "ack"
//   minimize  {pid, desktopFile}   minimize every window of that process; answered by "done"
//   activate  {pid, desktopFile}   unminimize that process's latest window and make it active;
//                                  refused ("done", ok false) while the app counts as locked
//   shield    {up}                 KWin: while up, Quellmar's full-screen windows are kept above,
//                                  and the authentication agent's windows (by process) above them
//   cover     {up, focus, authenticating, texts: {title, message, status, primary, back,
//             footnote}}           GNOME: the shield drawn by the extension on every monitor, just
//                                  below the Shell's modal dialogs, with Quellmar's (translated)
//                                  texts; "focus" asks for the keyboard too. Answered by "done"
//   echo      {}                   answered by "echo"; a bare round trip
//   standDown {}                   GNOME: the owner quit Quellmar with authentication; from now
//                                  on nothing is locked, also once Quellmar is gone, until a new
//                                  Quellmar's "state" (a Shell that starts again reads the saved
//                                  settings again). Answered by "done"; the last command Quellmar
//                                  sends, without which the extension stays closed after it exits
//
// The shell's code never unlocks anything: it only minimizes what its list says is locked, and
// until its first "state" it keeps every window it has seen to be judged when the list arrives.
// Standing down is not an unlock: it is how an authenticated quit ends protection, as the end of
// the KWin script does on KWin.

namespace quellmar::shellbridge {

inline constexpr int kVersion = 1;
// Below D-Bus's default call timeout (25 s), so the shell's poll never fails for waiting.
inline constexpr int kHeartbeatMs = 10000;
// A shell that has not polled for this long has lost its code (it is loaded again where Quellmar
// can load it).
inline constexpr int kStaleMs = 3 * kHeartbeatMs;

}  // namespace quellmar::shellbridge
