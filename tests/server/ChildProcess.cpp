/*
 * Starts a program with its standard output and error each in a pipe, reads them with blocking
 * calls and collects the exit status. ReadLine may read past the line it returns; the surplus
 * waits in m_pending, which ReadLine and ReadAll use up before reading more. A negative m_status
 * means that the program has not been waited for yet.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quire::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    int out[2];
    int err[2];
    // Close-on-exec keeps the pipes' own descriptors out of the child. The copies made by dup2 as
    // 1 and 2 do not inherit the flag and stay open there.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const auto& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    int failed = ::posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed by now; with one still open here, reading would never
    // come to the end of output.
    m_out = out[0];
    m_err = err[0];
    if (failed != 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess()
{
    if (m_status < 0 && m_pid > 0)
        Stop(SIGKILL);
    ::close(m_out);
    ::close(m_err);
}

std::string ChildProcess::ReadLine()
{
    for (;;) {
        size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        char buffer[4096];
        ssize_t got = ::read(m_out, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // At the end of output a last line without a line end is still handed out, once.
        if (got <= 0) {
            std::string rest = m_pending;
            m_pending.clear();
            return rest;
        }
        m_pending.append(buffer, static_cast<size_t>(got));
    }
}

std::string ChildProcess::ReadAll()
{
    std::string text;
    text.swap(m_pending);
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(m_out, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
    }
}

int ChildProcess::Stop(int signal)
{
    // After the wait the system may give the process number to another program, so no signal is
    // sent then.
    if (m_status < 0)
        ::kill(m_pid, signal);
    return Wait();
}

int ChildProcess::Wait()
{
    if (m_status >= 0)
        return m_status;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    // For example, exit status 3 gives 3 and SIGKILL gives 128 + 9 = 137.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_status;
}

std::string ChildProcess::ErrorOutput()
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(m_err, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output)
{
    ChildProcess child(argv);
    // Reads before waiting: a program with more output than the pipe holds would block in its
    // write and never end.
    std::string all = child.ReadAll();
    if (output)
        *output = all;
    return child.Wait();
}

}
