#pragma once
// A scratch folder of its own for each test process, removed when the process
// ends: tests that run at the same time in other processes never share files.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

inline const std::filesystem::path& TestTempDir() {
    struct Folder {
        Folder() {
            path = std::filesystem::temp_directory_path() / ("dm_test_" + std::to_string(::getpid()));
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

} // namespace testing_support
