// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ProtectionStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace quellmar {

namespace {

namespace fs = std::filesystem;

StoreError fileSystemError(int error, const fs::path& path) {
  return StoreError{StoreError::Kind::fileSystem,
                    std::generic_category().message(error) + ": " + path.string()};
}

// Closes on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  // Closing can report a failed write-back; the caller must see it.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return home;
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

// Creates every missing folder on the way with 0700; folders that exist are left as they are.
int createFolders(const fs::path& folder) {
  fs::path partial;
  for (const auto& component : folder) {
    partial /= component;
    if (component == partial.root_path() || component.empty()) {
      continue;
    }
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return errno;
    }
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return errno;
  }
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

int writeAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (result < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    written += static_cast<std::size_t>(result);
  }
  return 0;
}

// The temporary files of a save are named "." + the file's name + "." + mkstemp's six letters.
std::string temporaryPattern(const fs::path& target) {
  return (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
}

bool isOwnTemporaryName(const std::string& name, const std::string& prefix) {
  constexpr std::size_t kRandomLetters = 6;
  if (name.size() != prefix.size() + kRandomLetters ||
      name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// A save killed between creating its temporary file and renaming it leaves the file behind.
// Those are removed; a file young enough to belong to a save still running elsewhere (another
// session of the same user) is left to its writer.
void removeStaleTemporaryFiles(const fs::path& target) {
  constexpr auto kStaleAfter = std::chrono::minutes(1);
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string prefix = "." + target.filename().string() + ".";
  DIR* opened = ::opendir(folder.c_str());
  if (opened == nullptr) {
    return;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> directory(opened, ::closedir);
  const auto now = std::chrono::system_clock::now();
  while (const dirent* item = ::readdir(directory.get())) {
    const std::string name = item->d_name;
    if (!isOwnTemporaryName(name, prefix)) {
      continue;
    }
    struct stat status {};
    if (::fstatat(::dirfd(directory.get()), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
      continue;
    }
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    if (now - modified >= kStaleAfter) {
      ::unlinkat(::dirfd(directory.get()), name.c_str(), 0);
    }
  }
}

// Writes into a temporary file beside the target, flushes it, and renames it over the target,
// so a crash at any moment leaves either the old or the new file.
int replaceAtomically(const fs::path& target, const std::string& bytes) {
  std::string pattern = temporaryPattern(target);
  // mkstemp creates the file with 0600: the new settings are never readable by others.
  FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (file.get() < 0) {
    return errno;
  }
  int error = writeAll(file.get(), bytes);
  if (error == 0 && ::fsync(file.get()) != 0) {
    error = errno;
  }
  if (file.close() != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && ::rename(pattern.c_str(), target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(pattern.c_str());
    return error;
  }
  // Make the rename itself durable; the new file is complete either way.
  FileDescriptor folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) {
    ::fsync(folder.get());
  }
  return 0;
}

}  // namespace

std::filesystem::path ProtectionStore::defaultFilePath() {
  // Relative values of XDG_CONFIG_HOME are invalid by the base-directory rules and are ignored.
  fs::path configFolder;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    configFolder = xdg;
  } else if (const auto home = homeFolder(); !home.empty()) {
    configFolder = fs::path(home) / ".config";
  }
  if (configFolder.empty()) {
    return {};
  }
  return configFolder / "Quellmar" / "protection.json";
}

ProtectionStore::ProtectionStore() : ProtectionStore(defaultFilePath()) {}

ProtectionStore::ProtectionStore(std::filesystem::path filePath) : filePath_(std::move(filePath)) {}

Expected<ProtectionConfiguration, StoreError> ProtectionStore::load() const {
  if (filePath_.empty()) {
    return unexpected(fileSystemError(ENOENT, "(no home folder)"));
  }
  removeStaleTemporaryFiles(filePath_);
  // Non-blocking so that a FIFO planted at the path reads as empty instead of hanging start-up.
  FileDescriptor file(::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return defaultConfiguration();  // no settings yet; nothing is created
    }
    // Anything else (no permission, a broken path) is reported rather than mistaken for "no
    // settings", which would quietly start with protection off.
    return unexpected(fileSystemError(errno, filePath_));
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return unexpected(fileSystemError(errno, filePath_));
    }
    if (got == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return decodeConfiguration(bytes);
}

Expected<void, StoreError> ProtectionStore::save(const ProtectionConfiguration& configuration) {
  auto valid = configuration.validated();
  if (!valid) {
    return unexpected(valid.error());
  }
  if (filePath_.empty() || !filePath_.has_filename()) {
    return unexpected(fileSystemError(ENOENT, filePath_));
  }
  const fs::path folder = filePath_.parent_path().empty() ? fs::path(".") : filePath_.parent_path();
  if (const int error = createFolders(folder); error != 0) {
    return unexpected(fileSystemError(error, folder));
  }
  if (::chmod(folder.c_str(), 0700) != 0) {
    return unexpected(fileSystemError(errno, folder));
  }
  removeStaleTemporaryFiles(filePath_);
  const std::string bytes = encodeConfiguration(valid.value());
  if (const int error = replaceAtomically(filePath_, bytes); error != 0) {
    return unexpected(fileSystemError(error, filePath_));
  }
  // The temporary file was created 0600 already; this only matters on unusual file systems.
  (void)::chmod(filePath_.c_str(), 0600);
  return {};
}

}  // namespace quellmar
