// The regional format from the user's regional settings (GetLocaleInfoEx).
#include <windows.h>

#include <string>

#include "formats/regional.h"
#include "os/win32_util.h"

namespace hox {

namespace {

// GetLocaleInfoEx counts the terminating null in n, so n - 1 characters are narrowed. A result of
// 0 (failure) or 1 (an empty value) gives the empty text, which callers treat as unreadable.
std::string LocaleText(LCTYPE what) {
    wchar_t buffer[128];
    const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, what, buffer, 128);
    return n > 1 ? win32::Narrow(std::wstring_view(buffer, static_cast<size_t>(n - 1)))
                 : std::string();
}

}  // namespace

// An empty decimal separator falls back to ".". Both patterns are turned into strftime form before
// RegionalFormatFromLocale reads them.
void InitRegionalFormat() {
    const std::string decimal = LocaleText(LOCALE_SDECIMAL);
    SetRegionalFormat(
        RegionalFormatFromLocale(decimal.empty() ? std::string_view(".") : decimal,
                                 StrftimeFromWindowsPattern(LocaleText(LOCALE_SSHORTDATE)),
                                 StrftimeFromWindowsPattern(LocaleText(LOCALE_STIMEFORMAT))));
}

}  // namespace hox
