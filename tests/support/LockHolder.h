#pragma once

// Another program holding an fcntl write lock on a whole file for a while, as another counter's
// program on a shared data folder does: a child process that takes the lock, says so, keeps it for
// `span`, and ends (which lets it go).
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>

class TimedLockHolder {
public:
    TimedLockHolder(const std::string& path, std::chrono::seconds span) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            // Only async-signal-safe calls in the child of a threaded process.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_SETLKW, &lock) != 0)
                ::_exit(1);
            const char byte = 'L';
            (void)!::write(ready[1], &byte, 1);
            const timespec wait{static_cast<time_t>(span.count()), 0};
            ::nanosleep(&wait, nullptr);
            ::_exit(0);
        }
        char byte = 0;
        m_holding = m_child > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~TimedLockHolder() { Wait(); }
    TimedLockHolder(const TimedLockHolder&) = delete;
    TimedLockHolder& operator=(const TimedLockHolder&) = delete;

    // The lock was taken.
    bool Holding() const { return m_holding; }
    // The child still runs, so the lock is still held.
    bool StillHolding() {
        if (m_child <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_child, &status, WNOHANG) == m_child) {
            m_child = -1;
            return false;
        }
        return true;
    }
    void Wait() {
        if (m_child > 0) {
            int status = 0;
            ::waitpid(m_child, &status, 0);
            m_child = -1;
        }
    }

private:
    pid_t m_child = -1;
    bool m_holding = false;
};
