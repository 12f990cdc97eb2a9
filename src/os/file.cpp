// The loops shared by both halves; the primitives are in file_posix.cpp and
// file_win.cpp.
#include "os/file.h"

namespace hox {

int64_t TNativeFile::ReadFull(void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        const int64_t got = Read(p + done, n - done);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

int64_t TNativeFile::ReadFullAt(int64_t offset, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        const int64_t got = ReadAt(offset + static_cast<int64_t>(done), p + done, n - done);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

bool TNativeFile::WriteFull(const void* buf, size_t n) {
    const auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        const int64_t put = Write(p, n);
        if (put < 0) {
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace hox
