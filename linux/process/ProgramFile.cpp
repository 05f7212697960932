// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/ProgramFile.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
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

// The interpreter an ELF program names (PT_INTERP), for 64- and 32-bit files.
template <typename Header, typename ProgramHeader>
std::optional<std::string> interpreterOf(std::ifstream& file) {
  Header header{};
  if (!file.seekg(0).read(reinterpret_cast<char*>(&header), sizeof header)) {
    return std::nullopt;
  }
  constexpr int kMaxProgramHeaders = 64;
  for (int i = 0; i < header.e_phnum && i < kMaxProgramHeaders; ++i) {
    ProgramHeader entry{};
    file.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
    if (!file.read(reinterpret_cast<char*>(&entry), sizeof entry)) {
      return std::nullopt;
    }
    if (entry.p_type != PT_INTERP) {
      continue;
    }
    constexpr std::size_t kMaxPath = 4096;
    std::string path(std::min<std::size_t>(entry.p_filesz, kMaxPath), '\0');
    file.seekg(static_cast<std::streamoff>(entry.p_offset));
    if (!file.read(path.data(), static_cast<std::streamsize>(path.size()))) {
      return std::nullopt;
    }
    path.resize(std::strlen(path.c_str()));
    return path;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> programInterpreter(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::array<unsigned char, EI_NIDENT> ident{};
  if (!file.read(reinterpret_cast<char*>(ident.data()), ident.size()) ||
      std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0) {
    return std::nullopt;
  }
  if (ident[EI_CLASS] == ELFCLASS64) {
    return interpreterOf<Elf64_Ehdr, Elf64_Phdr>(file);
  }
  if (ident[EI_CLASS] == ELFCLASS32) {
    return interpreterOf<Elf32_Ehdr, Elf32_Phdr>(file);
  }
  return std::nullopt;
}

namespace {

// The dynamic loader this system starts its programs with: the one Quellmar's own executable
// names. Read once: it does not change while Quellmar runs.
const std::optional<ProgramFile>& systemLoader() {
  static const std::optional<ProgramFile> loader = [] {
    auto path = programInterpreter("/proc/self/exe");
    return path ? programFileAt(*path) : std::nullopt;
  }();
  return loader;
}

// A loader by its file name ("ld-linux-x86-64.so.2", "ld-linux.so.2", "ld.so"), for another
// architecture's too, or by being the system's loader under any name (a link, a copy).
bool isDynamicLoader(const std::string& linkTarget, const ProgramFile& executable) {
  const std::string name = std::filesystem::path(linkTarget).filename().string();
  if ((name.starts_with("ld-") && name.find(".so") != std::string::npos) ||
      name.starts_with("ld.so")) {
    return true;
  }
  const auto& loader = systemLoader();
  return loader && isSameProgram(executable, *loader);
}

// The program a command line of the dynamic loader runs: its first operand after the loader's
// own options ("ld.so [--library-path DIR] [--argv0 NAME] … PROGRAM [ARGS…]").
std::optional<std::string> programOfLoader(const std::vector<std::string>& argv) {
  static constexpr std::array<std::string_view, 7> kWithValue = {
      "--library-path",        "--inhibit-rpath",    "--audit", "--preload", "--argv0",
      "--glibc-hwcaps-prefix", "--glibc-hwcaps-mask"};
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& word = argv[i];
    if (word == "--") {
      return i + 1 < argv.size() ? std::optional(argv[i + 1]) : std::nullopt;
    }
    if (!word.starts_with("--")) {
      return word.empty() ? std::nullopt : std::optional(word);
    }
    if (std::find(kWithValue.begin(), kWithValue.end(), word) != kWithValue.end()) {
      ++i;
    }
  }
  return std::nullopt;
}

std::vector<std::string> splitArguments(const std::string& cmdline) {
  std::vector<std::string> argv;
  std::size_t start = 0;
  while (start < cmdline.size()) {
    std::size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) {
      end = cmdline.size();
    }
    argv.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  return argv;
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
  // Started through the dynamic loader ("ld-linux-x86-64.so.2 /path/program"), the process runs
  // the program the loader was given, not the loader every program shares: that program is
  // judged as its executable.
  if (program.executable) {
    std::error_code error;
    const auto linkTarget = std::filesystem::read_symlink(folder + "exe", error);
    if (!error && isDynamicLoader(linkTarget.string(), *program.executable)) {
      const auto loaded = programOfLoader(splitArguments(cmdline));
      program.executable =
          loaded ? programFileAt(loaded->front() == '/' ? *loaded : folder + "cwd/" + *loaded)
                 : std::nullopt;
    }
  }
  if (!program.executable && program.arguments.empty()) {
    return std::nullopt;
  }
  return program;
}

}  // namespace quellmar
