// hoxchild: the child process of the process tests.
//   hoxchild args A B ...   writes each argument in UTF-8, one per line
//   hoxchild both N         writes N bytes to standard output and N to error
//                           output, interleaved in 4 KiB pieces
//   hoxchild sleep MS       sleeps, then writes "woke"
//   hoxchild exit CODE      ends with that exit code
//   hoxchild cwd            writes its working directory
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void Write(HANDLE out, const std::string& text) {
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string Utf8(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
    text.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 2;
    }
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring mode = argv[1];
    if (mode == L"args") {
        for (int i = 2; i < argc; ++i) {
            Write(out, Utf8(argv[i]) + "\n");
        }
    } else if (mode == L"both" && argc == 3) {
        const long total = std::wcstol(argv[2], nullptr, 10);
        const std::string piece(4096, 'o');
        const std::string errPiece(4096, 'e');
        for (long sent = 0; sent < total; sent += 4096) {
            const size_t n = static_cast<size_t>(total - sent < 4096 ? total - sent : 4096);
            Write(out, piece.substr(0, n));
            Write(err, errPiece.substr(0, n));
        }
    } else if (mode == L"sleep" && argc == 3) {
        Sleep(static_cast<DWORD>(std::wcstol(argv[2], nullptr, 10)));
        Write(out, "woke");
    } else if (mode == L"exit" && argc == 3) {
        return static_cast<int>(std::wcstol(argv[2], nullptr, 10));
    } else if (mode == L"cwd") {
        wchar_t dir[MAX_PATH];
        const DWORD n = GetCurrentDirectoryW(MAX_PATH, dir);
        if (n == 0 || n >= MAX_PATH) {
            return 1;
        }
        Write(out, Utf8(dir));
    } else {
        return 2;
    }
    return 0;
}
