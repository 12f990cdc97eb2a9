/*
 * Runs PHP pages through a PHP command-line interpreter with RunPhpPage and checks the body it
 * returns: the script runs with "www" as its working directory, and its output is decoded and
 * given CR LF line ends. A time limit stops a script that runs too long; what it printed before
 * that is sent and one line is logged. When the interpreter cannot be run, the result is empty.
 */
#include "webserver/php_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

// Debian's php-cli, installed by scripts/install-deps.
const char* const kPhp = "/usr/bin/php";

class PhpPages : public ::testing::Test {
  protected:
    // The resolved path is used because the script reports the working directory with links
    // resolved, and the expected text must match it.
    PhpPages() { FWww = std::filesystem::canonical(FDir.Path()).string() + "/www"; }
    void Page(const std::string& relative, std::string_view text) {
        FDir.Write("www/" + relative, text);
    }

    test::TempDir FDir;
    std::string FWww;
};

TEST_F(PhpPages, TheInterpreterRunsThePageInWww) {
    ASSERT_TRUE(std::filesystem::exists(kPhp)) << "install php-cli";
    Page("sub/info.php",
         "<?php\necho getcwd(), \"\\n\", count($argv), \" \", $argv[0], \"\\n\";\n"
         "echo 6 * 7, \"\\r\\nend\";\n");
    std::optional<std::string> body = RunPhpPage(kPhp, FWww, "/sub/info.php");
    ASSERT_TRUE(body.has_value());
    // The working directory is "www" itself, not the page's subdirectory, and the only argument is
    // the full path of the script.
    EXPECT_EQ(*body, FWww + "\r\n1 " + FWww + "/sub/info.php\r\n42\r\nend\r\n");
}

TEST_F(PhpPages, OutputIsDecodedByItsByteOrderMark) {
    Page("utf16.php", "<?php echo \"\\xFF\\xFEx\\x00\\xE4\\x00\\n\\x00y\\x00\";");
    Page("ansi.php", "<?php echo \"Au\\xDFen\\r\\r\\n\";");
    Page("empty.php", "<?php fwrite(STDERR, \"only errors\\n\");");
    // The byte order mark decides the decoding; without a mark the bytes are read in the
    // single-byte encoding, and lone CR and LF become CR LF.
    EXPECT_EQ(RunPhpPage(kPhp, FWww, "/utf16.php"), "x\xC3\xA4\r\ny\r\n");
    EXPECT_EQ(RunPhpPage(kPhp, FWww, "/ansi.php"),
              "Au\xC3\x9F"
              "en\r\n\r\n");
    // A script that writes only to standard error gives an empty body, not nothing.
    EXPECT_EQ(RunPhpPage(kPhp, FWww, "/empty.php"), "");
}

TEST_F(PhpPages, AScriptThatSleepsEndsAtTheLimit) {
    Page("slow.php", "<?php echo \"vorher\\n\"; flush(); sleep(60); echo \"nachher\\n\";");
    TCommandLimits limits;
    limits.TimeLimit = 500ms;
    std::vector<std::string> logged;
    std::optional<std::string> body = RunPhpPage(
        kPhp, FWww, "/slow.php", limits, [&](const std::string& text) { logged.push_back(text); });
    // Output flushed before the limit is kept, converted to CR LF.
    EXPECT_EQ(body, "vorher\r\n");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0],
              "PHP page /slow.php still running after 500 ms: interpreter stopped, page sent as "
              "far as it was written");
}

TEST_F(PhpPages, NoInterpreterGivesNothing) {
    Page("info.php", "<?php echo 1;");
    EXPECT_EQ(RunPhpPage(FDir.Path() + "/no-php", FWww, "/info.php"), std::nullopt);
    // A missing interpreter, and a page given in its place, both give nothing.
    EXPECT_EQ(RunPhpPage(FWww + "/info.php", FWww, "/info.php"), std::nullopt);
}

}  // namespace
}  // namespace hox
