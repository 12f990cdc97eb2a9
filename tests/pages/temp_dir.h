// A directory under /tmp for one test, removed with its contents afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hox::test {

// Owns a uniquely named directory under /tmp for the life of the object.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the X characters in place, so the array must be writable.
        char name[] = "/tmp/hox-pages-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = name;
    }
    ~TempDir() {
        std::error_code ec;
        // Removal errors are ignored, so a destructor never throws.
        std::filesystem::remove_all(path_, ec);
    }
    // Copies are refused so that two objects never remove the same directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Without a trailing "/".
    const std::string& Path() const { return path_; }

    std::string Write(const std::string& relative, std::string_view bytes) const {
        std::string path = path_ + "/" + relative;
        // Creates missing parent directories first, so relative paths with subdirectories work;
        // the returned path is the full one.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
        return path;
    }

  private:
    std::string path_;
};

}  // namespace hox::test
