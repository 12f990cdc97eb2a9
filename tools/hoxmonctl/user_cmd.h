// "user add", "user remove" and "user list": the web server's users file
// (login_users.h). Each takes the arguments behind its name and returns the
// exit code.
#pragma once

#include "command_line.h"

namespace hox::ctl {

int UserAdd(const TArgs& args);
int UserRemove(const TArgs& args);
int UserList(const TArgs& args);

}  // namespace hox::ctl
