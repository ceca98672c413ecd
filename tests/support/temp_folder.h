#pragma once
// A fresh folder under /tmp for one test, removed with everything in it when
// the object goes, also when an assertion ends the test early.
#include <string>

namespace testing_support {

class TempFolder {
 public:
  // Makes /tmp/talvinor-<purpose>-XXXXXX with mode (other users may enter
  // it with 0755: the programs run as another user in some tests).
  explicit TempFolder(const std::string& purpose = "test", unsigned mode = 0700);
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Gives every folder inside back its owner's rights first, so that a test
  // that took them away still leaves nothing behind.
  ~TempFolder();

  const std::string& path() const noexcept { return path_; }
  // The path of name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testing_support
