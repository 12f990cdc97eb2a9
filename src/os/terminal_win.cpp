/*
 * Implements the console checks and the hidden read with the Win32 console API. A handle counts as
 * a console when GetConsoleMode succeeds on it. For a console, ReadSecretLine prompts on standard
 * error and holds a TNoEcho around ReadConsoleLine, which reads UTF-16 and narrows it to UTF-8. It
 * then writes the newline the console left out. Piped input goes through ReadInputLine instead.
 */
#include "os/terminal.h"

#include <windows.h>

#include <cstdio>

#include "os/errors.h"
#include "os/win32_util.h"

namespace hox {

namespace {

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Turns the console's echo off while it lives, and back on however the
// reading ends.
class TNoEcho {
  public:
    explicit TNoEcho(HANDLE input) : FInput(input) {
        if (GetConsoleMode(FInput, &FSaved) == 0) {
            throw EInOutError("cannot read the console's mode: " + win32::LastErrorText());
        }
        // Line input stays on, so ReadConsoleW returns only after Enter. Processed input stays on,
        // so the console itself still handles Ctrl+C and backspace.
        const DWORD quiet = (FSaved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                            ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
        if (SetConsoleMode(FInput, quiet) == 0) {
            throw EInOutError("cannot turn the console's echo off: " + win32::LastErrorText());
        }
    }
    ~TNoEcho() { SetConsoleMode(FInput, FSaved); }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

  private:
    HANDLE FInput;
    DWORD FSaved = 0;
};

// One line typed on the console, as UTF-8 whatever the console's code page.
std::optional<std::string> ReadConsoleLine(HANDLE input) {
    std::wstring line;
    wchar_t chunk[256];
    for (;;) {
        DWORD got = 0;
        // A long line arrives over several reads of up to 256 characters. These are appended until
        // one holds a newline.
        if (ReadConsoleW(input, chunk, 256, &got, nullptr) == 0) {
            throw EInOutError("cannot read the console: " + win32::LastErrorText());
        }
        if (got == 0) {
            return std::nullopt;
        }
        line.append(chunk, got);
        const size_t end = line.find(L'\n');
        if (end != std::wstring::npos) {
            // Cuts at the first newline, dropping it and anything after it in the same read.
            line.erase(end);
            break;
        }
    }
    if (!line.empty() && line.back() == L'\r') {
        line.pop_back();
    }
    return win32::Narrow(line);
}

}  // namespace

bool StdinIsTerminal() {
    return IsConsole(STD_INPUT_HANDLE);
}

bool StderrIsTerminal() {
    return IsConsole(STD_ERROR_HANDLE);
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
    if (!StdinIsTerminal()) {
        return ReadInputLine();
    }
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::optional<std::string> line;
    {
        TNoEcho quiet(input);
        line = ReadConsoleLine(input);
    }
    // The line end was not echoed either.
    std::fputs("\n", stderr);
    return line;
}

}  // namespace hox
