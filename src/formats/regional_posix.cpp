// The regional format from the process locale (LC_NUMERIC, LC_TIME).
#include <langinfo.h>

#include <clocale>
#include <string>

#include "formats/regional.h"

namespace hox {

void InitRegionalFormat() {
    // Each category is tried on its own so that one unknown locale name does
    // not throw away the parts that are readable.
    std::string decimalPoint = ".", dateFormat, timeFormat;
    if (std::setlocale(LC_NUMERIC, "") != nullptr)
        decimalPoint = std::localeconv()->decimal_point;
    if (std::setlocale(LC_TIME, "") != nullptr) {
        dateFormat = nl_langinfo(D_FMT);
        timeFormat = nl_langinfo(T_FMT);
    }
    std::setlocale(LC_ALL, "C");
    SetRegionalFormat(RegionalFormatFromLocale(decimalPoint, dateFormat, timeFormat));
}

}  // namespace hox
