#include "support/temp_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace testing_support {

TempFolder::TempFolder(const std::string& purpose, unsigned mode) {
  std::string name = "/tmp/talvinor-" + purpose + "-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a folder for " + purpose);
  path_ = name;
  if (::chmod(path_.c_str(), static_cast<mode_t>(mode)) != 0) throw std::runtime_error("cannot open " + path_);
}

TempFolder::~TempFolder() {
  namespace fs = std::filesystem;
  std::error_code error;
  ::chmod(path_.c_str(), 0700);
  // Each folder is opened again before the walk goes into it.
  for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
  }
  error.clear();
  fs::remove_all(path_, error);
  if (error) ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
}

}  // namespace testing_support
