// The font files on Windows: Tahoma, the face of the system's dialogs, then a
// DejaVu Sans shipped beside the program.
#include <windows.h>

#include "graphics/font.h"
#include "os/win32_util.h"

namespace hox {

std::vector<std::string> FontFiles() {
    std::vector<std::string> files;
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        files.push_back(win32::Narrow(std::wstring_view(windows, n)) + "\\Fonts\\tahoma.ttf");
    }
    const std::wstring exe = win32::ModulePath();
    const size_t slash = exe.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        files.push_back(win32::Narrow(exe.substr(0, slash + 1)) + "DejaVuSans.ttf");
    }
    return files;
}

}  // namespace hox
