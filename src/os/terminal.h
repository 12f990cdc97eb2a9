// Reading a secret from standard input: from a terminal without echo, or
// from a pipe one line at a time. For the admin tool's one thread.
#pragma once

#include <optional>
#include <string>

namespace hox {

// Whether standard input is a terminal.
bool StdinIsTerminal();
// Whether standard error is a terminal, where a progress line may be redrawn.
bool StderrIsTerminal();

// One line of standard input, without its line end ("\n" or "\r\n");
// nothing at the end of input.
std::optional<std::string> ReadInputLine();

// Shows prompt on the terminal (standard error) and reads one line without
// echoing it; the line end is not part of the result. Nothing at the end of
// input. Throws EInOutError when the terminal cannot be set.
std::optional<std::string> ReadSecretLine(const std::string& prompt);

}  // namespace hox
