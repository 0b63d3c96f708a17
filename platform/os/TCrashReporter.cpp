#include "platform/os/TCrashReporter.h"

#include "platform/os/TDriveMap.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <typeinfo>
#include <unistd.h>

namespace {

// Everything the signal path needs is prepared at installation, in fixed buffers.
char reportPath[4096];
char programPath[4096];
alignas(16) char alternateStack[64 * 1024];

// The fatal signals reported, each with its name and what it means when the
// process itself ran into it.
struct TSignalText {
    int Signal;
    const char* Name;
    const char* Meaning;
};
const TSignalText kSignals[] = {
    {SIGSEGV, "SIGSEGV", " (invalid memory access)"}, {SIGABRT, "SIGABRT", " (abort)"},
    {SIGFPE, "SIGFPE", " (arithmetic error)"},        {SIGBUS, "SIGBUS", " (bus error)"},
    {SIGILL, "SIGILL", " (illegal instruction)"},
};

// ---- async-signal-safe writing ----

void Put(int fd, const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Unsigned decimal, padded with zeros to `width`.
void PutNumber(int fd, unsigned long value, int width = 1) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 20);
    while (n < width && n < 20) {
        digits[n++] = '0';
    }
    char text[24];
    for (int i = 0; i < n; ++i) {
        text[i] = digits[n - 1 - i];
    }
    text[n] = '\0';
    Put(fd, text);
}

// "yyyy-mm-dd hh:nn:ss UTC" from the real-time clock, without the C library's time zone code.
void PutDate(int fd) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long seconds = now.tv_sec;
    long days = seconds / 86400;
    long rest = seconds % 86400;
    // Civil date from days since 1970-01-01.
    long z = days + 719468;
    long era = z / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    long day = doy - (153 * mp + 2) / 5 + 1;
    long month = mp < 10 ? mp + 3 : mp - 9;
    long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    PutNumber(fd, static_cast<unsigned long>(year), 4);
    Put(fd, "-");
    PutNumber(fd, static_cast<unsigned long>(month), 2);
    Put(fd, "-");
    PutNumber(fd, static_cast<unsigned long>(day), 2);
    Put(fd, " ");
    PutNumber(fd, static_cast<unsigned long>(rest / 3600), 2);
    Put(fd, ":");
    PutNumber(fd, static_cast<unsigned long>(rest / 60 % 60), 2);
    Put(fd, ":");
    PutNumber(fd, static_cast<unsigned long>(rest % 60), 2);
    Put(fd, " UTC");
}

const TSignalText& TextOf(int signal) {
    static constexpr TSignalText other{0, "a fatal signal", ""};
    for (const TSignalText& text : kSignals) {
        if (text.Signal == signal) {
            return text;
        }
    }
    return other;
}

// The process id of another process that sent the signal (kill, sigqueue,
// tgkill), or 0 when the signal came from a fault or the process itself. A
// sent signal carries the sender's id where a fault carries its address.
pid_t SenderOf(const siginfo_t* info) {
    if (info == nullptr)
        return 0;
    const bool sent =
        info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL;
    return sent && info->si_pid != getpid() ? info->si_pid : 0;
}

void PutAddress(int fd, const void* where) {
    Put(fd, " at address 0x");
    auto address = reinterpret_cast<uintptr_t>(where);
    char hex[17];
    for (int i = 15; i >= 0; --i) {
        hex[i] = "0123456789abcdef"[address & 0xF];
        address >>= 4;
    }
    hex[16] = '\0';
    Put(fd, hex);
}

// "signal 11 SIGSEGV (invalid memory access) at address 0x...", or for a
// signal another process sent, "signal 11 sent by process 1234 (SIGSEGV)".
void PutSignalReason(int fd, int signal, const siginfo_t* info) {
    Put(fd, "reason: signal ");
    PutNumber(fd, static_cast<unsigned long>(signal));
    if (const pid_t sender = SenderOf(info); sender > 0) {
        Put(fd, " sent by process ");
        PutNumber(fd, static_cast<unsigned long>(sender));
        Put(fd, " (");
        Put(fd, TextOf(signal).Name);
        Put(fd, ")\n");
        return;
    }
    Put(fd, " ");
    Put(fd, TextOf(signal).Name);
    Put(fd, TextOf(signal).Meaning);
    // A fault has an address; an abort or a signal the process raised has none.
    if (signal != SIGABRT && info != nullptr && info->si_code > 0)
        PutAddress(fd, info->si_addr);
    Put(fd, "\n");
}

int OpenReport() {
    return open(reportPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void PutHeader(int fd) {
    Put(fd, "==== bug report ====\ndate: ");
    PutDate(fd);
    Put(fd, "\nprogram: ");
    Put(fd, programPath);
    Put(fd, "\nprocess: ");
    PutNumber(fd, static_cast<unsigned long>(getpid()));
    Put(fd, "\n");
}

void PutStack(int fd) {
    void* frames[64];
    int count = backtrace(frames, 64);
    Put(fd, "stack:\n");
    backtrace_symbols_fd(frames, count, fd);
    Put(fd, "\n");
}

void OnFatalSignal(int signal, siginfo_t* info, void*) {
    int fd = OpenReport();
    if (fd >= 0) {
        PutHeader(fd);
        PutSignalReason(fd, signal, info);
        PutStack(fd);
        close(fd);
    }
    // The handler was reset to the default on entry (SA_RESETHAND): die of the same signal.
    raise(signal);
}

std::string TypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? name.get() : type.name();
}

void WriteExceptionReport(const std::string& reason) {
    int fd = OpenReport();
    if (fd < 0) {
        return;
    }
    PutHeader(fd);
    Put(fd, "reason: ");
    Put(fd, reason.c_str());
    Put(fd, "\n");
    PutStack(fd);
    close(fd);
}

void OnTerminate() {
    std::string reason = "terminate called without an active exception";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason = "unhandled exception " + TypeName(typeid(e)) + ": " + e.what();
        } catch (...) {
            reason = "unhandled exception of an unknown type";
        }
    }
    WriteExceptionReport(reason);
    // One report is enough: the abort below must not write a second one.
    signal(SIGABRT, SIG_DFL);
    std::abort();
}

void CopyInto(char* buffer, size_t size, const std::string& text) {
    size_t n = std::min(size - 1, text.size());
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void PreparePaths(std::string_view folder) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program =
        n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("(unknown)");
    std::string target(folder);
    if (target.empty()) {
        target = TCrashReporter::MachineFolder();
    }
    CopyInto(programPath, sizeof programPath, program);
    CopyInto(reportPath, sizeof reportPath, target + "/bugreport.txt");
}

} // namespace

std::string TCrashReporter::MachineFolder() {
    std::error_code error;
    try {
        const std::string folder = TDriveMap::Current()->Resolve("C:\\ProgramData\\Kestrix").Native;
        std::filesystem::create_directories(folder, error);
        if (std::filesystem::is_directory(folder, error)) {
            return folder;
        }
    } catch (const std::exception&) {
        // No machine configuration or no C: drive: the user's own folder below.
    }
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    const std::string folder = state && *state ? std::string(state) + "/skyrow"
                               : home && *home ? std::string(home) + "/.local/state/skyrow"
                                               : std::string("/tmp");
    std::filesystem::create_directories(folder, error);
    return folder;
}

void TCrashReporter::Install(std::string_view folder) {
    PreparePaths(folder);

    // backtrace() loads its unwinder on first use, which must not happen inside a handler.
    void* warmUp[4];
    backtrace(warmUp, 4);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const TSignalText& text : kSignals) {
        sigaction(text.Signal, &action, nullptr);
    }
    std::set_terminate(OnTerminate);
}

std::string TCrashReporter::ReportPath() {
    return reportPath;
}

void TCrashReporter::ReportException(const std::exception& error, std::string_view where) {
    if (reportPath[0] == '\0') {
        PreparePaths({});
    }
    std::string reason = "exception " + TypeName(typeid(error)) + ": " + error.what();
    if (!where.empty()) {
        reason += " (in " + std::string(where) + ")";
    }
    WriteExceptionReport(reason);
}
