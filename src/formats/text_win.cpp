// The ANSI code page on Windows is the system's own (GetACP), converted with
// the system's tables. Malformed UTF-8 is decoded by our own reader, so that
// it turns into "?" exactly as on Linux.
#include <windows.h>

#include "formats/text.h"
#include "os/win32_util.h"

namespace hox {

std::string AnsiToUtf8(std::string_view ansi) {
    if (ansi.empty()) {
        return {};
    }
    const int size = static_cast<int>(ansi.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, wide.data(), n);
    return win32::Narrow(wide);
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        if (!NextUtf8CodePoint(utf8, i, cp)) {
            wide += L'?';
        } else if (cp < 0x10000) {
            wide += static_cast<wchar_t>(cp);
        } else {
            // No ANSI code page holds a character beyond the BMP; as a
            // surrogate pair it would become two "?".
            wide += L'?';
        }
    }
    if (wide.empty()) {
        return {};
    }
    // No best fit: a character the code page lacks becomes "?", never a
    // look-alike such as "A" for "Ā".
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                      "?", nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), n, "?",
                        nullptr);
    return out;
}

}  // namespace hox
