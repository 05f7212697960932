// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/ProgramFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace quellmar {

namespace {

// Closes the descriptor it holds.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `buffer.size()` bytes, retrying short reads; answers how many were read, or -1.
ssize_t readFully(int fd, std::vector<char>& buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (got == 0) {
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(filled);
}

bool sameBytes(const std::string& pathA, const std::string& pathB) {
  FileDescriptor a(::open(pathA.c_str(), O_RDONLY | O_CLOEXEC));
  FileDescriptor b(::open(pathB.c_str(), O_RDONLY | O_CLOEXEC));
  if (a.get() < 0 || b.get() < 0) {
    return false;
  }
  std::vector<char> bufferA(65536);
  std::vector<char> bufferB(65536);
  while (true) {
    const ssize_t gotA = readFully(a.get(), bufferA);
    const ssize_t gotB = readFully(b.get(), bufferB);
    if (gotA < 0 || gotA != gotB) {
      return false;
    }
    if (gotA == 0) {
      return true;
    }
    if (std::memcmp(bufferA.data(), bufferB.data(), static_cast<std::size_t>(gotA)) != 0) {
      return false;
    }
  }
}

}  // namespace

std::optional<ProgramFile> programFileAt(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return ProgramFile{info.st_dev, info.st_ino, info.st_size, path};
}

bool isSameProgram(const ProgramFile& a, const ProgramFile& b) {
  if (a.device == b.device && a.inode == b.inode) {
    return true;
  }
  if (a.size != b.size || a.size == 0 || a.size > kLargestComparedCopy) {
    return false;
  }
  return sameBytes(a.path, b.path);
}

std::optional<ProcessProgram> processProgram(std::int32_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/";
  ProcessProgram program;
  // The link opens the very file the process runs, even once its path is gone or reused.
  program.executable = programFileAt(folder + "exe");
  std::ifstream file(folder + "cmdline", std::ios::binary);
  const std::string cmdline((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  // An interpreter's script comes within its first few arguments ("python3 -u script"); a
  // relative path is relative to the process's working folder at start, read as it is now.
  constexpr int kArgumentsLooked = 3;
  std::size_t start = cmdline.find('\0');
  for (int looked = 0; start != std::string::npos && looked < kArgumentsLooked; ++looked) {
    const std::size_t end = cmdline.find('\0', start + 1);
    std::string argument =
        cmdline.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    start = end;
    if (argument.empty() || argument.front() == '-') {
      continue;
    }
    const std::string path = argument.front() == '/' ? argument : folder + "cwd/" + argument;
    if (auto found = programFileAt(path)) {
      program.arguments.push_back(std::move(*found));
    }
  }
  if (!program.executable && program.arguments.empty()) {
    return std::nullopt;
  }
  return program;
}

}  // namespace quellmar
