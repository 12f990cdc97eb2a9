// A fresh directory for one test under the system's temporary directory,
// removed with its contents on destruction. Paths are UTF-8 with "/" as the
// separator on every system, the form the file layer takes. One thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hox::test {

class TempDir {
  public:
    TempDir() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            FFs = base / ("hox-" + std::to_string(random()) + "-" + std::to_string(random()));
            if (std::filesystem::create_directory(FFs)) {
                const std::u8string generic = FFs.generic_u8string();
                FPath.assign(generic.begin(), generic.end());
                FDir = FPath + "/";
                return;
            }
        }
        throw std::runtime_error("no fresh directory under the temporary directory");
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(FFs, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Without a trailing "/".
    const std::string& Path() const { return FPath; }
    // With a trailing "/".
    const std::string& Dir() const { return FDir; }

    // Writes bytes to the file at relative (with "/"), creating its parent
    // directories; returns the file's path.
    std::string Write(const std::string& relative, std::string_view bytes) const {
        const std::filesystem::path file = FFs / std::u8string(relative.begin(), relative.end());
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + FDir + relative);
        }
        return FDir + relative;
    }

  private:
    std::filesystem::path FFs;
    std::string FPath;
    std::string FDir;
};

}  // namespace hox::test
