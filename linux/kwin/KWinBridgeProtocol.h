// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bridge between Quellmar and its script inside KWin, version 1. The script
// (data/kwin/quellmar.js) speaks the other side of it; a change to either changes both and the
// version.
//
// Transport. A KWin script cannot offer a D-Bus object, only call one (callDBus), so every
// message is a method call from KWin's connection to Quellmar's object kObjectPath on its session
// bus name, interface kInterface. Quellmar accepts calls only from the unique name that owns
// org.kde.KWin at that moment; a call from any other connection gets an error and is otherwise
// ignored (logged once per sender). Each argument is one JSON object as a string.
//
//   Report(s event)     the script tells Quellmar what happened; the reply is empty.
//   Next(s cursor) -> s the long poll for commands: Quellmar answers when it has commands after
//                       the cursor, or with none after kHeartbeatMs, and the script calls again
//                       from the reply's handler.
//
// Every message carries "v" (kVersion) and "session" (a random string the script picks when it
// starts). Reports carry "seq": 0 for the "hello" that opens a session, then one more each time.
// A report of another version, of a session other than the last hello's, out of sequence, or
// malformed is refused and dropped: Quellmar acts on none of it, and nothing is unlocked by any
// report in any case (only an owner's authentication unlocks).
//
// Reports ("kind"):
//   hello        {}                       the script started (Quellmar then sends its state)
//   activated    {window, enforced}       the active window changed; "enforced": the window
//                                         belongs to a locked app and the script minimized it in
//                                         the same handler, before KWin painted it
//   added        {window, enforced}       a window was mapped
//   removed      {window}
//   minimized    {window, byScript}       "byScript": the script did it (enforcing or a command)
//   unminimized  {window, enforced}
//   ack          {serial, generation}     a "state" command is in force
//   done         {serial, ok, count}      a "minimize" (ok: every window of the process is
//                                         minimized) or "activate" (ok: its window is active)
//                                         command has been carried out
//   echo         {serial}                 the answer to "echo"
// Every report also carries "t", the script's clock in milliseconds, for timing figures.
// "window" is {"id": string, "desktopFile": string (the ID with ".desktop", or ""), "pid":
// number, "normal": bool, "minimized": bool, "active": bool}.
//
// Commands (in Next's reply {"v", "commands": [...]}, each with a rising "serial"):
//   state     {generation, quellmarPid, protected: [ID], unlocked: [[ID, pid]], agentPids: [pid]}
//             the apps locked right now are the protected ones except the unlocked instances;
//             the script enforces it from then on and answers "ack"
//   minimize  {pid, desktopFile}   minimize every window of that process; answered by "done"
//   activate  {pid, desktopFile}   unminimize that process's latest window and make it active;
//                                  refused ("done", ok false) while the app counts as locked
//   shield    {up}                 while up: Quellmar's full-screen windows are kept above, and
//                                  the authentication agent's windows (by process) above them
//   echo      {}                   answered by "echo"; a bare round trip
//
// The script never unlocks anything: it only minimizes what its list says is locked, and until
// its first "state" it keeps every window it has seen to be judged when the list arrives.

#include <cstdint>

namespace quellmar::kwinbridge {

inline constexpr int kVersion = 1;
inline constexpr const char* kObjectPath = "/io/quellmar/Quellmar/KWinBridge";
inline constexpr const char* kInterface = "io.quellmar.KWinBridge1";
inline constexpr const char* kKWinService = "org.kde.KWin";
inline constexpr const char* kScriptingPath = "/Scripting";
inline constexpr const char* kScriptingInterface = "org.kde.kwin.Scripting";
// The name the script is loaded under, so that it can be found, replaced and unloaded.
inline constexpr const char* kPluginName = "io.quellmar.Quellmar";
// Below D-Bus's default call timeout (25 s), so the script's poll never fails for waiting.
inline constexpr int kHeartbeatMs = 10000;
// A script that has not polled for this long is loaded again.
inline constexpr int kStaleMs = 3 * kHeartbeatMs;

}  // namespace quellmar::kwinbridge
