// Small helpers shared by the Windows halves of every folder and the
// Windows test programs: UTF-8 <-> UTF-16 for the "W" functions, error texts,
// and a handle closed with its scope. Pure or per-object; any thread.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace hox::win32 {

// UTF-8 to UTF-16 and back; malformed input becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The system's message for an error code, in UTF-8, with the code itself.
std::string ErrorText(DWORD error);
std::string LastErrorText();

// One argument of a command line, written so that the C runtime's parser
// (CommandLineToArgvW) reads it back unchanged.
std::wstring QuoteArgument(const std::wstring& arg);

// The full path of the running executable (GetModuleFileNameW).
std::wstring ModulePath();

// A kernel handle, closed when the object goes away. Both null and
// INVALID_HANDLE_VALUE count as no handle.
class THandle {
  public:
    THandle() = default;
    explicit THandle(HANDLE h) : FHandle(h) {}
    ~THandle() { Reset(); }
    THandle(THandle&& other) noexcept : FHandle(other.Release()) {}
    THandle& operator=(THandle&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    HANDLE Get() const { return FHandle; }
    bool Valid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
    HANDLE Release() {
        HANDLE h = FHandle;
        FHandle = nullptr;
        return h;
    }
    void Reset(HANDLE h = nullptr) {
        if (Valid()) {
            CloseHandle(FHandle);
        }
        FHandle = h;
    }

  private:
    HANDLE FHandle = nullptr;
};

}  // namespace hox::win32
