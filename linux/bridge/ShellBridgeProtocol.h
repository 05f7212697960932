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
//                       from the reply's handler. The poll is the heartbeat: a shell that has not
//                       called again kStaleMs after an answer, or has not acknowledged a "state"
//                       kAcknowledgeMs after it was sent, has lost its code (it stopped, hangs, or
//                       holds an old list), and Quellmar says so and loads it again where it can.
//
// Every message carries "v" (kVersion) and "session" (a random string the shell's code picks
// when it starts). Reports carry "seq": 0 for the "hello" that opens a session, then one more
// each time. A report of a session other than the last hello's (a copy of the code that an
// earlier Quellmar left running) is refused and dropped, and the live session goes on; a report
// of the live session that is of another version, out of sequence, or malformed is refused and
// ends it (the code is loaded afresh). Quellmar acts on no refused report, and nothing is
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
// number (0 when unknown), "normal": bool, "minimized": bool, "active": bool}, and on KWin also
// "x11Window": number (the X11 window of a client of Xwayland, 0 for a Wayland one, and on KWin
// 6 for an X11 one until "x11Windows" named it: the script then reports it again, as "added"),
// "resourceClass", "resourceName": string (WM_CLASS, as KWin gives it; 5.27 in lower case).
//
// Commands (in Next's reply {"v", "commands": [...]}, each with a rising "serial"):
//   state     {generation, quellmarPid, protected: [ID], unlocked: [[ID, pid]], agentPids: [pid],
//             classes: [[name, ID]], windows: [[window id, ID, pid]]}
//             the apps locked right now are the protected ones except the unlocked instances;
//             the shell enforces it from then on and answers "ack". KWin: an X11 window with no
//             desktop-file name of a protected app is known by a WM_CLASS name in "classes", or
//             by what Quellmar found out about it in "windows" (the process of a window without
//             _NET_WM_PID); a window of a protected app whose process is unknown is locked.
//             Optional "x11Windows": [X11 window], the X server's client windows, for KWin 6,
//             which names no window's X11 window: the script finds each (workspace.getClient);
//             until then it judges every window without a desktop-file name by WM_CLASS too.
//             With "role": "veil" (an X11 session, where Quellmar's X11 backend hides locked
//             apps and draws the shield) the shell's code only veils locked apps' windows in its
//             own views, and minimizes nothing; without it, it enforces as above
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
// Short, so that code that stops answering is noticed within about a second: an idle poll is
// answered four times a second.
inline constexpr int kHeartbeatMs = 250;
// A shell that has not polled again this long after an answer has lost its code (it is loaded
// again where Quellmar can load it). Not shorter: a compositor busy for a moment must not count
// as one whose code stopped, since loading it afresh fails the commands under way.
inline constexpr int kStaleMs = 1000;
// How long newly loaded code may take to say hello before it is loaded again.
inline constexpr int kLoadMs = 5000;
// How long the code may take to acknowledge a list: longer than a poll, since a busy compositor
// may take a while to apply one.
inline constexpr int kAcknowledgeMs = 2000;

}  // namespace quellmar::shellbridge
