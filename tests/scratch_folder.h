// A fresh folder for one test's files, shared by every test that needs one.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

namespace testing_support {

// Made under the system's temporary folder with a name that starts with
// `prefix`; removed with everything in it when it goes, unless the test failed
// and KEEP_SCRATCH is set (the folder is then named on standard error).
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    // As mkdtemp: a random name, and a folder made only where nothing was.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    for (int tries = 0; tries < 100 && !error; ++tries) {
      std::string name = prefix + "-";
      for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
      const fs::path path = temporary / name;
      if (!fs::create_directory(path, error)) continue;
      fs::permissions(path, fs::perms::owner_all, error);
      // Programs see their own paths resolved, so the folder is held resolved too.
      dir_ = fs::canonical(path, error).string();
      if (error) dir_ = path.string();
      return;
    }
    ADD_FAILURE() << "no scratch folder " << prefix << " in " << temporary << ": "
                  << (error ? error.message() : "every name taken");
  }
  ~ScratchFolder() {
    if (dir_.empty()) return;
    if (testing::Test::HasFailure() && std::getenv("KEEP_SCRATCH") != nullptr) {
      std::cerr << "scratch folder kept: " << dir_ << "\n";
      return;
    }
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Empty when the folder could not be made (the test has already failed).
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

}  // namespace testing_support
