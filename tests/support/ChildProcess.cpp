/*
 * Starts a program with posix_spawnp, reads its output through pipes and collects its exit status.
 * The status field stays below zero until the program has been reaped; Wait and Running both reap
 * through Ended, and after that neither a signal nor a wait uses the process number again.
 * ReadLine leaves what it read beyond a line in m_pending, which ReadAll takes first. ReadAll in
 * turn sets standard error aside in m_errors, which ErrorOutput takes before reading that pipe to
 * its end.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quire::test {

namespace {

// The test's environment with the setup's names set over it.
std::vector<std::string> EnvironmentFor(const ChildSetup& setup)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    for (const auto& [name, value] : setup.Environment) {
        // The "=" is part of the match: setting HOME removes HOME=/root but leaves HOMEPAGE=x. A
        // name given twice in the setup ends with its later value.
        std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(name + "="); });
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// The pointers lead into the given strings, so those must stay alive and unchanged while the list
// is in use. The closing null marks the end of the list for posix_spawnp.
std::vector<char*> Pointers(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

void AppendAvailable(int fd, std::string& into, bool& open)
{
    char buffer[65536];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    // An interrupted read leaves open as it was, so the caller's loop comes back for another try.
    if (got < 0 && errno == EINTR)
        return;
    if (got <= 0)
        open = false;
    else
        into.append(buffer, static_cast<size_t>(got));
}

}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildSetup& setup)
{
    int out[2] = { -1, -1 };
    int err[2] = { -1, -1 };
    // Close-on-exec keeps the pipe ends themselves out of the program; the copies dup2 makes as 1
    // and 2 do not carry the flag and stay open.
    if (setup.CaptureOutput && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0))
        throw std::runtime_error("cannot make pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (setup.CaptureOutput) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    }
    // File actions run in the order they were added, so this open takes descriptor 2 away from the
    // pipe set up above.
    if (!setup.ErrorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, setup.ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words = argv;
    std::vector<std::string> environment = EnvironmentFor(setup);
    int failed = ::posix_spawnp(&m_pid, words[0].c_str(), &actions, nullptr, Pointers(words).data(),
        Pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    // The write ends must be closed here: while this process held them, reading would never meet
    // the end of the output.
    if (setup.CaptureOutput) {
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    if (failed != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess()
{
    if (m_status < 0 && m_pid > 0)
        Stop(SIGKILL);
    if (m_out >= 0)
        ::close(m_out);
    if (m_err >= 0)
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
        ssize_t got = m_out < 0 ? 0 : ::read(m_out, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A last line without a line end is still handed out: "a\nb" gives "a", then "b", then
        // empty strings.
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
    // Standard error is read as it fills too: a program that says much there
    // must not wait for the test, which waits for the end of the output.
    bool outOpen = m_out >= 0;
    bool errOpen = m_err >= 0;
    while (outOpen) {
        pollfd ends[2] = { { m_out, POLLIN, 0 }, { m_err, POLLIN, 0 } };
        // Once standard error has ended it is left out of the poll, as its closed pipe would make
        // every call return at once.
        if (::poll(ends, errOpen ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ends[0].revents)
            AppendAvailable(m_out, text, outOpen);
        if (errOpen && ends[1].revents)
            AppendAvailable(m_err, m_errors, errOpen);
    }
    return text;
}

void ChildProcess::Signal(int signal)
{
    // After reaping, the system may give the number to another process, so no signal is sent then.
    if (m_status < 0)
        ::kill(m_pid, signal);
}

int ChildProcess::Stop(int signal)
{
    Signal(signal);
    return Wait();
}

void ChildProcess::Ended(int waitStatus)
{
    // A program killed by SIGKILL, signal 9, gives 137.
    m_status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

int ChildProcess::Wait()
{
    if (m_status >= 0)
        return m_status;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    Ended(status);
    return m_status;
}

bool ChildProcess::Running()
{
    int status = 0;
    // WNOHANG makes waitpid return 0 while the program runs, so only its own number means that it
    // ended.
    if (m_status < 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
        Ended(status);
    return m_status < 0;
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    // The state is looked at before the clock, so even a limit of 0 notices a program that has
    // already ended.
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_status;
}

std::string ChildProcess::ErrorOutput()
{
    std::string text;
    text.swap(m_errors);
    bool open = m_err >= 0;
    while (open)
        AppendAvailable(m_err, text, open);
    return text;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output, std::string* errors)
{
    ChildProcess child(argv);
    // Reading comes before waiting: a program blocked on a full pipe would never end.
    std::string out = child.ReadAll();
    if (output)
        *output = out;
    if (errors)
        *errors = child.ErrorOutput();
    return child.Wait();
}

}
