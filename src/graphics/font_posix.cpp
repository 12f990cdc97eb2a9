// The font files on Linux: fontconfig's choice, then Debian's DejaVu Sans.
#include <fontconfig/fontconfig.h>

#include "graphics/font.h"

namespace hox {

namespace {

constexpr const char* kFamily = "DejaVu Sans";
constexpr const char* kDebianPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The file of fontconfig's best match for our family: DejaVu Sans itself when
// it is installed, else the closest face the system has. Empty when
// fontconfig cannot answer. A configuration of our own, freed afterwards,
// keeps fontconfig's global state untouched.
std::string MatchFontFile() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
        return {};
    }
    std::string path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFamily));
    if (pattern != nullptr) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match != nullptr) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                path = reinterpret_cast<const char*>(file);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return path;
}

}  // namespace

std::vector<std::string> FontFiles() {
    std::vector<std::string> files;
    std::string matched = MatchFontFile();
    if (!matched.empty()) {
        files.push_back(std::move(matched));
    }
    files.push_back(kDebianPath);
    return files;
}

}  // namespace hox
