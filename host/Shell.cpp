/*
 * Starts a program the way ShellExecuteA does and reports the outcome as a number inside a handle.
 * The verb, the working directory and the file are checked in that order, so the first problem
 * decides the error value. The parameter text is then split into arguments, and the program is
 * started through two forks, with a pipe carrying back the error number if the start fails. Errors
 * found before the fork and errors from the exec itself thus reach the caller in the same form.
 */
#include "host/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "host/FilePath.h"

extern char** environ;

namespace {

// The smallest value that counts as success, since callers test for more than 32.
constexpr std::intptr_t kStarted = 33;

// The handle carries a plain number and must not be used as a pointer.
HINSTANCE Result(std::intptr_t value) {
    return reinterpret_cast<HINSTANCE>(value);
}

// Turns the error number of a failed pipe, fork, chdir or exec into a value of at most 32, so that
// none can look like success.
int ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return SE_ERR_FNF;
    case EACCES:
    case EPERM:
        return SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case EAGAIN:
        return SE_ERR_OOM;
    case ENOEXEC:
        return ERROR_BAD_FORMAT;
    default:
        return SE_ERR_NOASSOC;
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Starts the program detached: an intermediate child starts it and ends at once, so the program is
// never our child and leaves no zombie behind. Between fork and exec only async-signal-safe calls
// are made. An exec failure comes back through a close-on-exec pipe; end of file means started.
int Spawn(const std::string& path, const std::vector<std::string>& args, const std::string& directory) {
    // The list is built before the fork because allocating memory is not allowed in the child. Its
    // pointers lead into the strings of args, which must stay unchanged until the exec.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const char* dir = directory.empty() ? nullptr : directory.c_str();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return ErrorFromErrno(errno);

    pid_t middle = ::fork();
    if (middle < 0) {
        // Saved first, because the calls to close may change errno.
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return ErrorFromErrno(error);
    }
    if (middle == 0) {
        pid_t program = ::fork();
        if (program == 0) {
            // A signal mask survives exec, so without this the program would start with whatever
            // signals the calling thread had blocked.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            int error = 0;
            // If the folder can't be entered, the exec is skipped and this error is the one sent.
            if (dir && ::chdir(dir) != 0)
                error = errno;
            if (error == 0) {
                ::execve(path.c_str(), argv.data(), environ);
                error = errno;
            }
            ssize_t written = ::write(report[1], &error, sizeof error);
            static_cast<void>(written);
            ::_exit(127);
        }
        if (program < 0) {
            int error = errno;
            ssize_t written = ::write(report[1], &error, sizeof error);
            static_cast<void>(written);
        }
        ::_exit(0);
    }

    ::close(report[1]);
    int status = 0;
    // Collects the intermediate child, which ends without waiting for the program.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The read waits until the exec succeeds or fails. It can see the end of the pipe only because
    // our own write end was closed above; otherwise it would wait forever.
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error))
        return ErrorFromErrno(error);
    return 0;
}

} // namespace

// The outer loop skips blanks and the inner one builds an argument. An argument begins at any
// character that isn't blank, even a quote, so "" gives an empty argument. A group left open runs
// to the end of the text.
std::vector<std::string> HostSplitParameters(const char* parameters) {
    std::vector<std::string> args;
    if (!parameters)
        return args;
    const char* p = parameters;
    while (true) {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || !IsBlank(*p))) {
            if (*p == '\\') {
                size_t slashes = 0;
                while (*p == '\\') {
                    ++slashes;
                    ++p;
                }
                // Three backslashes and a quote give one backslash and a literal quote. Two and a
                // quote give one backslash, and the quote is left for the next round, which opens
                // or closes a group with it.
                if (*p == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg += '"';
                        ++p;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (*p == '"') {
                quoted = !quoted;
                ++p;
                continue;
            }
            arg += *p++;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int) {
    if (verb && *verb && ::strcasecmp(verb, "open") != 0)
        return Result(SE_ERR_NOASSOC);
    if (!file || !*file)
        return Result(SE_ERR_FNF);

    std::string workDir;
    if (directory && *directory) {
        // The folder is checked here so that a bad one gives SE_ERR_PNF; a failed chdir in the
        // child would be reported like a missing file.
        workDir = HostMapPath(directory);
        struct stat st;
        if (workDir.empty() || ::stat(workDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return Result(SE_ERR_PNF);
    }

    std::string mapped = HostMapPath(file);
    struct stat st;
    if (mapped.empty() || ::stat(mapped.c_str(), &st) != 0)
        return Result(SE_ERR_FNF);
    // Without file associations, only a program can be opened.
    if (!S_ISREG(st.st_mode) || ::access(mapped.c_str(), X_OK) != 0)
        return Result(SE_ERR_NOASSOC);

    std::error_code ec;
    // The child changes its directory before the exec, so a relative path would be looked up in
    // the new folder.
    std::string path = std::filesystem::absolute(mapped, ec).string();
    if (ec)
        return Result(SE_ERR_FNF);

    // By convention the first argument is the program's own path.
    std::vector<std::string> args{path};
    for (auto& a : HostSplitParameters(parameters))
        args.push_back(std::move(a));
    int error = Spawn(path, args, workDir);
    return Result(error ? error : kStarted);
}
