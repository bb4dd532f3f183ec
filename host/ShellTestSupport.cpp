/*
 * Helpers for tests that start real programs: adopting and waiting for orphans, running a program
 * to its end, and writing a script that records how it was called. Adoption has to be switched on
 * before the programs start; the wait then covers them along with direct children.
 */
#include "host/ShellTestSupport.h"

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>

extern char** environ;

void HostAdoptDescendants() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void HostWaitForDescendants() {
    int status = 0;
    // Ends when no child is left. The error number is looked at only after a failed call, and an
    // interrupted wait is repeated.
    while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
}

// Waits for the program and returns its exit code, 128 plus the signal number if a signal ended it
// (137 for signal 9), or -1 if it couldn't be started or waited for.
int HostRunProgram(const std::string& path, const std::vector<std::string>& args, const std::string& workDir,
                   const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        // The equals sign must follow the name directly, so replacing "PATH" leaves "PATHS" alone.
        for (const auto& [name, value] : environment)
            if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=')
                replaced = true;
        if (!replaced)
            envText.emplace_back(*e);
    }
    for (const auto& [name, value] : environment)
        envText.push_back(name + "=" + value);
    // Pointers are taken only once the list is complete, since adding to it could move the
    // strings.
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText{path};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // The change of folder comes before the exec, so a relative program path is looked up from
    // workDir.
    if (!workDir.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

void HostWriteRecorder(const std::string& path, const std::string& record) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\n"
            << "pwd -P > '" << record << ".part'\n"
            << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record << ".part'; done\n"
            << "mv '" << record << ".part' '" << record << "'\n";
    }
    ::chmod(path.c_str(), 0755);
}
