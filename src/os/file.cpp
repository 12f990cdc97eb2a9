// The loops shared by both halves; the primitives are in file_posix.cpp and
// file_win.cpp.
#include "os/file.h"

namespace hox {

namespace {

// Repeats read(p, n, done) (one transfer into p of at most n bytes, the
// done-th byte of the whole first) until n bytes came or the end did: the
// bytes moved, or -1.
template <typename F>
int64_t ReadRepeated(void* buf, size_t n, F read) {
    auto* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        const int64_t got = read(p + done, n - done, done);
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

}  // namespace

int64_t TNativeFile::ReadFull(void* buf, size_t n) {
    return ReadRepeated(buf, n, [this](char* p, size_t k, size_t) { return Read(p, k); });
}

int64_t TNativeFile::ReadFullAt(int64_t offset, void* buf, size_t n) {
    return ReadRepeated(buf, n, [this, offset](char* p, size_t k, size_t done) {
        return ReadAt(offset + static_cast<int64_t>(done), p, k);
    });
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
