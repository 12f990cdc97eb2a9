/*
 * Implements TSocketWait on POSIX with a self-pipe. Wake writes one byte into the pipe, and Wait
 * polls the socket together with the pipe's read end. Whenever the pipe fired, Wait empties it, so
 * pending wake-ups end one wait and not the next ones too. TImpl owns both pipe ends and closes
 * them with the object.
 */
#include "os/socket_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/errors.h"

namespace hox {

// A pipe whose read end polls readable while a wake-up is pending.
struct TSocketWait::TImpl {
    int Read = -1;
    int Write = -1;

    ~TImpl() {
        for (int fd : {Read, Write}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
};

// If pipe fails, FImpl already exists with both ends at -1, so its destructor closes nothing.
TSocketWait::TSocketWait() : FImpl(std::make_unique<TImpl>()) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw EInOutError(std::string("no wake-up pipe: ") + std::strerror(errno));
    }
    FImpl->Read = fds[0];
    FImpl->Write = fds[1];
    for (int fd : fds) {
        // Non-blocking ends make Wake fail rather than block on a full pipe, and stop the drain
        // loop in Wait on an empty one.
        fcntl(fd, F_SETFL, O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

TSocketWait::~TSocketWait() = default;

TSocketWait::TReady TSocketWait::Wait(int socket, bool wantWrite,
                                      std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{socket, POLLIN, 0}, {FImpl->Read, POLLIN, 0}};
    if (wantWrite) {
        fds[0].events |= POLLOUT;
    }
    TReady ready;
    // An interrupted poll returns both flags false, as a time-out does.
    if (poll(fds, 2, static_cast<int>(timeout.count())) < 0) {
        if (errno == EINTR) {
            return ready;
        }
        throw EInOutError(std::string("poll: ") + std::strerror(errno));
    }
    if (fds[1].revents != 0) {
        char drain[64];
        while (read(FImpl->Read, drain, sizeof drain) > 0) {
        }
    }
    // Hang-up and error count as readable so the next read reports them.
    ready.Readable = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    ready.Writable = (fds[0].revents & POLLOUT) != 0;
    return ready;
}

void TSocketWait::Wake() {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = write(FImpl->Write, &byte, 1);
}

bool WaitWritable(int socket, std::chrono::milliseconds timeout) {
    pollfd fd = {socket, POLLOUT, 0};
    return poll(&fd, 1, static_cast<int>(timeout.count())) > 0 && (fd.revents & POLLOUT) != 0;
}

void FailWritesToClosedSockets() {
    // Blocked in this thread alone: other threads and child processes keep
    // the default.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // A SIGPIPE raised for this thread stays pending, and the write fails with EPIPE instead.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string SocketErrorText(int code) {
    return std::strerror(code);
}

}  // namespace hox
