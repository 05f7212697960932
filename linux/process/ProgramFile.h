// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellmar {

// A program file as the kernel knows it: the device and inode it lives on, so that a hard link
// or a symbolic link of it is the same program, and its size and path, so that a renamed copy
// can be told by its bytes.
struct ProgramFile {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::string path;  // a path that opens it (for a process: /proc/PID/exe)
};

// The regular file `path` leads to, through any symbolic links; none when there is none.
std::optional<ProgramFile> programFileAt(const std::string& path);

// The same program: the same file, or a copy of it (same size, same bytes). Copies larger than
// `kLargestComparedCopy` are not read, so a giant file cannot stall the caller; only the file
// identity counts for them.
inline constexpr off_t kLargestComparedCopy = off_t{256} * 1024 * 1024;
bool isSameProgram(const ProgramFile& a, const ProgramFile& b);

// The interpreter an ELF program names for itself (its dynamic loader); none for a file that is
// no ELF program or names none.
std::optional<std::string> programInterpreter(const std::string& path);

// What a process runs: its executable and, for a program started through an interpreter or
// loader, the files its command line names (a script runs as "interpreter script …"). A program
// started through the dynamic loader ("ld-linux-x86-64.so.2 PROGRAM …") has that program as its
// executable: the loader is shared by every program, the one it was given is what runs.
struct ProcessProgram {
  std::optional<ProgramFile> executable;
  std::vector<ProgramFile> arguments;
};
std::optional<ProcessProgram> processProgram(std::int32_t pid);

}  // namespace quellmar
