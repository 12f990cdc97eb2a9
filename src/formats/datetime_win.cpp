// The current local time from the Windows clock, with its milliseconds.
#include <windows.h>

#include "formats/datetime.h"

namespace hox {

TDateTime Now() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return EncodeDate(local.wYear, local.wMonth, local.wDay) +
           EncodeTime(local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
}

}  // namespace hox
