// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/ProtectionStore.h"

namespace quellmar {
namespace {

namespace fs = std::filesystem;
using Kind = StoreError::Kind;

// Fixture that gives each test its own fresh folder under the system temporary directory and
// deletes it afterwards. It adds helpers for raw bytes, permission bits, sorted folder listings
// and a sample configuration.
class ProtectionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the trailing XXXXXX in place, so the pattern must be a writable buffer;
    // afterwards it holds the created path.
    std::string pattern = (fs::temp_directory_path() / "quellmar-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The error code overload keeps teardown from throwing even when removal fails.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits, so a regular file with 0600 compares equal to 0600u.
  static unsigned mode(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }
  // Sorted so comparisons do not depend on directory iteration order.
  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Sets every top-level field away from its default. It mixes non-ASCII text, quotes in a name
  // and a percent-encoded location with an app that has no location, so a round trip exercises
  // escaping and the optional field.
  static ProtectionConfiguration sample() {
    ProtectionConfiguration configuration;
    configuration.isEnabled = true;
    configuration.defaultRule = AppRelockRule::fiveMinutesAfterUnlock;
    configuration.apps = {
        {"org.gnome.TextEditor.desktop", "Text Editor", AppRelockRule::fiveMinutesAfterLeaving,
         std::nullopt},
        {"org.example.Caf\u00e9.desktop", "Caf\u00e9 \"Noir\"", AppRelockRule::never,
         "file:///opt/Caf%C3%A9/caf%C3%A9.desktop"},
    };
    return configuration;
  }

  fs::path root_;
};

// Loading from folders that do not exist yields the default configuration and creates neither the
// folders nor the file.
TEST_F(ProtectionStoreTest, MissingFileLoadsTheDefaultAndCreatesNothing) {
  const fs::path folder = root_ / "config" / "Quellmar";
  ProtectionStore store(folder / "protection.json");
  const auto loaded = store.load();
  ASSERT_TRUE(loaded) << loaded.error().description;
  EXPECT_EQ(loaded.value(), defaultConfiguration());
  EXPECT_FALSE(fs::exists(root_ / "config"));
}

TEST_F(ProtectionStoreTest, FirstSaveCreatesOwnerOnlyFoldersAndFile) {
  // The old mask is restored before the first assertion, since a failing ASSERT returns early and
  // would otherwise leave umask 0 for later tests.
  const auto oldMask = ::umask(0);  // the modes must not depend on the caller's umask
  const fs::path file = root_ / "config" / "Quellmar" / "protection.json";
  ProtectionStore store(file);
  const auto saved = store.save(sample());
  ::umask(oldMask);
  ASSERT_TRUE(saved) << saved.error().description;
  EXPECT_EQ(mode(root_ / "config"), 0700u);
  EXPECT_EQ(mode(root_ / "config" / "Quellmar"), 0700u);
  EXPECT_EQ(mode(file), 0600u);
  // A single entry shows that the save leaves no other file next to the settings.
  EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{"protection.json"});
  EXPECT_EQ(read(file), encodeConfiguration(sample()));
  const auto loaded = store.load();
  ASSERT_TRUE(loaded) << loaded.error().description;
  EXPECT_EQ(loaded.value(), sample());
}

// A folder and file that already exist with 0755 and 0644 are narrowed to 0700 and 0600, and the
// old content is replaced.
TEST_F(ProtectionStoreTest, SaveTightensAnExistingFolderAndFile) {
  const fs::path folder = root_ / "Quellmar";
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  write(folder / "protection.json", "old");
  ASSERT_EQ(::chmod((folder / "protection.json").c_str(), 0644), 0);
  ProtectionStore store(folder / "protection.json");
  ASSERT_TRUE(store.save(sample()));
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(folder / "protection.json"), 0600u);
  EXPECT_EQ(read(folder / "protection.json"), encodeConfiguration(sample()));
}

// A configuration that validation refuses makes save report the same error. The existing file's
// bytes and its folder's mode stay as they were, and no missing folder is created.
TEST_F(ProtectionStoreTest, RefusedSavesTouchNothing) {
  auto newer = sample();
  newer.version = 2;
  auto duplicated = sample();
  duplicated.apps.push_back(duplicated.apps.front());
  const std::pair<ProtectionConfiguration, StoreError> rows[] = {
      {newer, StoreError::unsupportedVersion()},
      {duplicated, StoreError::invalidConfiguration()},
  };
  for (const auto& [configuration, error] : rows) {
    SCOPED_TRACE(error.description);
    // With a file in place it stays byte-identical, including its mode.
    const fs::path folder = root_ / "existing";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    write(folder / "protection.json", "previous bytes");
    ProtectionStore store(folder / "protection.json");
    const auto saved = store.save(configuration);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), error);
    EXPECT_EQ(read(folder / "protection.json"), "previous bytes");
    EXPECT_EQ(mode(folder), 0755u);
    // Without a folder, none is created.
    ProtectionStore fresh(root_ / "absent" / "protection.json");
    EXPECT_EQ(fresh.save(configuration).error(), error);
    EXPECT_FALSE(fs::exists(root_ / "absent"));
  }
}

// Each row is written with mode 0644 and must fail to load with its kind while bytes and mode stay
// unchanged, so load never rewrites or tightens a file it refuses.
TEST_F(ProtectionStoreTest, LoadReportsEveryUnreadableFileAndLeavesItAlone) {
  const fs::path file = root_ / "protection.json";
  auto duplicated = sample();
  duplicated.apps.push_back(duplicated.apps.front());
  std::string newer = encodeConfiguration(sample());
  // Swaps the 13 characters of "version" : 1 for the same text with 2, relying on the encoder's
  // spacing around the colon; if find returned npos, replace would throw.
  newer.replace(newer.find("\"version\" : 1"), 13, "\"version\" : 2");
  const std::string complete = encodeConfiguration(sample());
  // A version-2 file is unsupportedVersion, a duplicate identifier invalidConfiguration, and half
  // a file or empty text a decoding error.
  const std::pair<std::string, Kind> rows[] = {
      {newer, Kind::unsupportedVersion},
      {encodeConfiguration(duplicated), Kind::invalidConfiguration},
      {complete.substr(0, complete.size() / 2), Kind::decoding},
      {"", Kind::decoding},
  };
  for (const auto& [bytes, kind] : rows) {
    SCOPED_TRACE(bytes);
    write(file, bytes);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const auto loaded = ProtectionStore(file).load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, kind);
    EXPECT_EQ(read(file), bytes);
    EXPECT_EQ(mode(file), 0644u);
  }
}

// A directory in place of the file is reported as a fileSystem error, not as a decoding one.
TEST_F(ProtectionStoreTest, LoadOfAFolderIsAFileSystemError) {
  fs::create_directories(root_ / "protection.json");
  const auto loaded = ProtectionStore(root_ / "protection.json").load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, Kind::fileSystem);
}

TEST_F(ProtectionStoreTest, SaveFailsWhereTheFolderCannotBeMade) {
  // Root ignores permission bits, so block the folder with a regular file instead.
  write(root_ / "blocker", "not a folder");
  // A file directly inside the blocker and one a level deeper both fail, and the blocker keeps its
  // content.
  for (const fs::path& file : {root_ / "blocker" / "protection.json",
                               root_ / "blocker" / "Quellmar" / "protection.json"}) {
    SCOPED_TRACE(file.string());
    const auto saved = ProtectionStore(file).save(sample());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, Kind::fileSystem);
    EXPECT_EQ(read(root_ / "blocker"), "not a folder");
  }
}

// Saving onto an existing directory fails without removing it or anything inside it.
TEST_F(ProtectionStoreTest, SaveOverAFolderFailsAndLeavesItThere) {
  fs::create_directories(root_ / "protection.json" / "inside");
  const auto saved = ProtectionStore(root_ / "protection.json").save(sample());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, Kind::fileSystem);
  EXPECT_TRUE(fs::is_directory(root_ / "protection.json" / "inside"));
  EXPECT_EQ(entries(root_), std::vector<std::string>{"protection.json"});  // no temporary left
}

// A write that fails half-way must leave the previous settings exactly as they were. The file
// size limit makes the write itself fail, also for root.
TEST_F(ProtectionStoreTest, AFailedWriteKeepsTheOldFile) {
  const fs::path file = root_ / "protection.json";
  ProtectionStore store(file);
  ASSERT_TRUE(store.save(sample()));
  const std::string before = read(file);

  auto bigger = sample();
  // The 4096-character name makes the new encoding far larger than the 100-byte limit set below;
  // the first save ran before any limit.
  bigger.apps.push_back(
      {"org.example.Long.desktop", std::string(4096, 'x'), AppRelockRule::never, std::nullopt});
  rlimit oldLimit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending the
  // test process.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = oldLimit;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Only this save runs under the limit; the next lines restore the limit and the handler before
  // any assertion can return early.
  const auto saved = store.save(bigger);
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, Kind::fileSystem);
  // The earlier file is byte-for-byte intact and still loads as the sample.
  EXPECT_EQ(read(file), before);
  EXPECT_EQ(entries(root_), std::vector<std::string>{"protection.json"});
  const auto loaded = store.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded.value(), sample());
}

// Saves killed between creating their temporary file and renaming it leave that file behind; the
// next load or save removes such leftovers and nothing else in the folder.
TEST_F(ProtectionStoreTest, LoadAndSaveRemoveOnlyStaleTemporaryFilesOfTheirOwn) {
  // Runs the same scenario once through load and once through save, each in its own folder.
  for (const bool bySave : {false, true}) {
    SCOPED_TRACE(bySave ? "save" : "load");
    const fs::path folder = root_ / (bySave ? "saving" : "loading");
    fs::create_directory(folder);
    const fs::path file = folder / "protection.json";
    write(file, encodeConfiguration(sample()));
    // Leftovers are dot-prefixed copies of the file name with exactly six letters or digits
    // appended, backdated by an hour; only these may be deleted.
    const std::vector<std::string> leftovers = {
        ".protection.json.a1B2c3", ".protection.json.ZZZZZZ", ".protection.json.000000"};
    const std::vector<std::string> kept = {
        ".protection.json.Fresh1",      // young: a save may still be writing it
        ".protection.json.abcde",       // not mkstemp's six letters
        ".protection.json.abc-ef",      //
        ".protection.json.a1B2c3.bak",  //
        "protection.json.a1B2c3",       // no leading dot
        ".settings.json.a1B2c3",        // another file's
        ".protection.json.Linked",      // a symbolic link, not a file the store wrote
        ".protection.json.Folder",      // a folder
        "notes.txt"};
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& name : leftovers) {
      // The content is a cut-off JSON fragment, so removal cannot depend on the leftover being
      // readable.
      write(folder / name, "{\"version\": 1, \"isEn");
      fs::last_write_time(folder / name, old);
    }
    for (const auto& name : kept) {
      if (name == ".protection.json.Linked") {
        fs::create_symlink(file, folder / name);
      } else if (name == ".protection.json.Folder") {
        fs::create_directory(folder / name);
      } else {
        write(folder / name, "mine");
      }
      // The link is not backdated because last_write_time follows symbolic links and would change
      // protection.json itself; Fresh1 keeps its current time to stay young.
      if (name != ".protection.json.Fresh1" && name != ".protection.json.Linked") {
        fs::last_write_time(folder / name, old);
      }
    }

    ProtectionStore store(file);
    if (bySave) {
      ASSERT_TRUE(store.save(sample()));
    } else {
      ASSERT_TRUE(store.load());
    }

    auto expected = kept;
    expected.push_back("protection.json");
    std::sort(expected.begin(), expected.end());
    // Exactly the three leftovers are gone, and every kept entry and the settings file remain.
    EXPECT_EQ(entries(folder), expected);
    EXPECT_EQ(read(folder / "notes.txt"), "mine");
  }
}

// Saves go through the ProtectionStoring interface, and the second save replaces the first
// completely, dropped app included.
TEST_F(ProtectionStoreTest, SavesThroughTheCoordinatorsSeam) {
  ProtectionStore store(root_ / "protection.json");
  ProtectionStoring& seam = store;
  ASSERT_TRUE(seam.save(sample()));
  auto changed = sample();
  changed.isEnabled = false;
  changed.apps.pop_back();
  ASSERT_TRUE(seam.save(changed));
  EXPECT_EQ(store.load().value(), changed);
}

// Sets an environment variable, or unsets it for a null value, for the guard's lifetime and
// restores the earlier value or its absence when destroyed. Only the name pointer is kept, so the
// name must outlive the guard, as string literals do.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // A copy, since the pointer from getenv may not stay valid once setenv changes the variable.
  std::optional<std::string> old_;
};

// The settings path is XDG_CONFIG_HOME/Quellmar/protection.json when that variable is an absolute
// path. It falls back to HOME/.config/Quellmar/protection.json when the variable is unset, empty
// or relative, and a default-constructed store uses the same path.
TEST(ProtectionStorePathTest, FollowsTheXdgConfigFolder) {
  struct Row {
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const Row rows[] = {
      {"/x/config", "/home/u", "/x/config/Quellmar/protection.json"},
      {nullptr, "/home/u", "/home/u/.config/Quellmar/protection.json"},
      {"", "/home/u", "/home/u/.config/Quellmar/protection.json"},
      {"relative/config", "/home/u", "/home/u/.config/Quellmar/protection.json"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    // The guards live inside the loop, so each row's variables are restored before the next row
    // sets its own.
    ScopedEnvironment xdg("XDG_CONFIG_HOME", row.xdg);
    ScopedEnvironment home("HOME", row.home);
    EXPECT_EQ(ProtectionStore::defaultFilePath(), fs::path(row.expected));
    EXPECT_EQ(ProtectionStore().filePath(), fs::path(row.expected));
  }
}

}  // namespace
}  // namespace quellmar
