#include "os/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/temp_dir.h"

namespace hox {
namespace {

// Reads at an offset return the bytes there, short only at the end, and
// several in a row need no seek between them.
TEST(NativeFileTest, ReadFullAtReadsWhereAskedAndShortOnlyAtTheEnd) {
    test::TempDir dir;
    std::string content;
    for (int i = 0; i < 5000; ++i) {
        content += static_cast<char>('a' + i % 26);
    }
    const std::string path = dir.Write("bytes", content);
    TNativeFile in;
    ASSERT_TRUE(in.Open(path, TFileMode::fmOpenRead));
    struct TCase {
        int64_t offset;
        size_t n;
        int64_t got;
    };
    const TCase cases[] = {{4096, 100, 100}, {0, 10, 10},  {4990, 100, 10},
                           {5000, 4, 0},     {7000, 4, 0}, {1, 4999, 4999}};
    for (const TCase& c : cases) {
        std::string buf(c.n, '\0');
        ASSERT_EQ(in.ReadFullAt(c.offset, buf.data(), c.n), c.got) << c.offset;
        EXPECT_EQ(buf.substr(0, static_cast<size_t>(c.got)),
                  content.substr(static_cast<size_t>(std::min<int64_t>(c.offset, 5000)),
                                 static_cast<size_t>(c.got)))
            << c.offset;
    }
}

}  // namespace
}  // namespace hox
