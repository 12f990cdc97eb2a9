#include "os/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace hox {
namespace {

// Reads at an offset return the bytes there, short only at the end, and
// several in a row need no seek between them; a file just written is held in
// memory, where reads of what is held give the same.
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
        // -1 where the system cannot tell what it holds (Windows, an emulator).
        std::string cached(c.n, '\0');
        const int64_t got = in.ReadCachedAt(c.offset, cached.data(), c.n);
        if (got != -1) {
            ASSERT_EQ(got, c.got) << c.offset;
            EXPECT_EQ(cached, buf) << c.offset;
        }
    }
}

// A file's stamp through a directory held open is the one its whole path
// gives, follows the file as it changes, and is none for what is no
// regular file.
TEST(NativeFileTest, DirectoryStampsAreThoseOfTheWholePaths) {
    test::TempDir dir;
    dir.Write("sub/a.log", "one");
    dir.Write("sub/inner/b.log", "two");
    TDirectory sub;
    sub.Open(dir.Dir() + "sub");
    struct TCase {
        const char* name;
        bool found;
    };
    const TCase cases[] = {{"a.log", true}, {"inner", false}, {"missing.log", false}, {"", false}};
    for (const TCase& c : cases) {
        const std::optional<TFileStamp> stamp = sub.StampOf(c.name);
        EXPECT_EQ(stamp.has_value(), c.found) << c.name;
        EXPECT_EQ(stamp, FileStampOf(dir.Dir() + "sub/" + c.name)) << c.name;
    }
    dir.Write("sub/a.log", "longer");
    ASSERT_TRUE(sub.StampOf("a.log"));
    EXPECT_EQ(sub.StampOf("a.log")->Size, 6);

    // A directory that is not there yet finds its files once they are.
    TDirectory later;
    later.Open(dir.Dir() + "later/");
    EXPECT_FALSE(later.StampOf("c.log"));
    dir.Write("later/c.log", "three");
    EXPECT_EQ(later.StampOf("c.log"), FileStampOf(dir.Dir() + "later/c.log"));
}

}  // namespace
}  // namespace hox
