/*
 * Implements the Windows text conversion, error text, argument quoting and module path helpers
 * over the "W" functions. The converters and ModulePath first learn the size and then fill a
 * buffer of it. Error texts come from FormatMessageW and are narrowed to UTF-8.
 */
#include "os/win32_util.h"

#include <cstdio>

namespace hox::win32 {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    // The first call, with no output buffer, returns the needed length in UTF-16 units. The second
    // fills a string of exactly that length.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
    return utf8;
}

std::string ErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (n > 0 && text != nullptr) {
        message = Narrow(std::wstring_view(text, n));
        // Trailing line breaks, blanks and periods are trimmed so the code can follow. E.g.
        // "Text.\r\n" with code N becomes "Text (error N)".
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                    message.back() == ' ' || message.back() == '.')) {
            message.pop_back();
        }
    }
    LocalFree(text);
    char code[32];
    std::snprintf(code, sizeof code, "error %lu", static_cast<unsigned long>(error));
    return message.empty() ? std::string(code) : message + " (" + code + ")";
}

std::string LastErrorText() {
    return ErrorText(GetLastError());
}

// Quoted when it holds blanks or quotes (or is empty); inside quotes,
// backslashes are doubled only where they precede a quote.
std::wstring QuoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes matter only before a quote. There each one is doubled and one more escapes
        // the quote. For example, a \"b becomes "a \\\"b".
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    out += L'"';
    return out;
}

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = 0;
    // A path longer than the buffer is cut and fills it: try a larger one.
    while ((n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
           path.size()) {
        path.resize(path.size() * 2);
    }
    // If the name fits, n is its length without the terminator. E.g. a 300-character path: 260
    // comes back first, the buffer grows to 520, then 300 comes back and the string is cut to it.
    path.resize(n);
    return path;
}

}  // namespace hox::win32
