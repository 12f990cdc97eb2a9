// TSocketWait: waits for one socket to be readable (or writable, when asked)
// or for a wake-up from another thread; the loop of a client that drives its
// own socket (MQTT). The owning thread calls Wait; Wake may be called from
// any thread. Sockets are the native handles as C libraries hand them out.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace hox {

class TSocketWait {
  public:
    // Throws EInOutError when the wake-up channel cannot be made.
    TSocketWait();
    ~TSocketWait();
    TSocketWait(const TSocketWait&) = delete;
    TSocketWait& operator=(const TSocketWait&) = delete;

    struct TReady {
        bool Readable = false;  // also set on a hang-up or an error, which a read reports
        bool Writable = false;
    };
    // Waits up to timeout for the socket, or for Wake (which it then clears).
    // Throws EInOutError when the wait itself fails.
    TReady Wait(int socket, bool wantWrite, std::chrono::milliseconds timeout);
    // Ends a Wait in progress, or makes the next one return at once.
    void Wake();

  private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Waits up to timeout for the socket to take more bytes; false on a time-out
// or an error.
bool WaitWritable(int socket, std::chrono::milliseconds timeout);

// Makes a write to a connection the peer has closed fail with an error in the
// calling thread, rather than end the process (SIGPIPE on POSIX; Windows has
// no such signal).
void FailWritesToClosedSockets();

// The text of the error code a socket call left (errno, or on Windows the
// WSAGetLastError code that libraries store in errno).
std::string SocketErrorText(int code);

}  // namespace hox
