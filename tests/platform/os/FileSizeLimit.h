#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets no file of this process grow past `bytes`, as if its drive had only that
// much room left: with SIGXFSZ ignored, a write past the limit fails (EFBIG)
// where it would otherwise end the process. Only async-signal-safe calls, for
// a forked child before it runs or execs what is tested.
inline void LimitFileSize(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit size {};
    size.rlim_cur = size.rlim_max = bytes;
    setrlimit(RLIMIT_FSIZE, &size);
}

// LimitFileSize for this whole process while it lasts, for a test whose
// process has threads of its own: a child forked from it could wait forever on
// a lock one of them held. The hard limit stays, so the old one comes back.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit size = old_;
        size.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &size);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    struct rlimit old_ {};
    void (*oldHandler_)(int);
};

// Runs `work` in a forked child under LimitFileSize(bytes) and returns its
// result, which the child ends with as its exit status (2 when it raised, -1
// when the child did not exit).
inline int RunWithFileSizeLimit(rlim_t bytes, const std::function<int()>& work) {
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        LimitFileSize(bytes);
        int result = 2;
        try {
            result = work();
        } catch (...) {
        }
        _exit(result);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
