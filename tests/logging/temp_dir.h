// A temporary directory under /tmp for one test, removed with its contents
// when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace hox::test {

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/hox-logging-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        else
            path_ = std::string(made) + "/";
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // With a trailing "/".
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace hox::test
