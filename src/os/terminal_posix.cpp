/*
 * Implements the terminal checks and the hidden read with termios. ReadSecretLine shows the prompt
 * first. It then holds a TNoEcho only around ReadInputLine, so the saved settings come back when
 * the read returns or throws.
 */
#include "os/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "os/errors.h"

namespace hox {

namespace {

// Turns the terminal's echo off while it lives, and back on however the
// reading ends.
class TNoEcho {
  public:
    TNoEcho() {
        if (::tcgetattr(STDIN_FILENO, &FSaved) != 0) {
            throw EInOutError("cannot read the terminal's settings");
        }
        termios quiet = FSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHONL the newline is still echoed while the typed characters stay hidden, so the
        // cursor moves on after Enter.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also discards input typed before the switch.
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
            throw EInOutError("cannot turn the terminal's echo off");
        }
    }
    ~TNoEcho() { ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &FSaved); }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

  private:
    termios FSaved{};
};

}  // namespace

bool StdinIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
    if (!StdinIsTerminal()) {
        return ReadInputLine();
    }
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    TNoEcho quiet;
    return ReadInputLine();
}

}  // namespace hox
