// A fresh folder for one test's files, shared by every test that needs one.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

namespace testing_support {

// Made under the system's temporary folder with a name that starts with
// `prefix`; removed with everything in it when it goes, unless the test failed
// and KEEP_SCRATCH is set (the folder is then named on standard error).
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
      return;
    }
    // Programs see their own paths resolved, so the folder is held resolved too.
    std::error_code error;
    dir_ = std::filesystem::canonical(pattern, error).string();
    if (error) dir_ = pattern;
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
