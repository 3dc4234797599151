#pragma once

// A program the test starts: its standard output and error in pipes (or
// where the test's own go), its end waited for with a deadline.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quire::test {

struct ChildSetup {
    // Set in the program's environment, over the test's own.
    std::vector<std::pair<std::string, std::string>> Environment;
    // False: standard output and error go where the test's own go, for a
    // program whose output the test does not read.
    bool CaptureOutput = true;
    // Not empty: standard error is written to this file instead.
    std::string ErrorFile;
};

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, const ChildSetup& setup = {});
    // Kills the program if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first line of standard output, without its line end; empty at end of output.
    std::string ReadLine();
    // The rest of standard output, up to its end.
    std::string ReadAll();
    // Sends the signal and waits; gives back the exit status, or 128 + signal when killed.
    int Stop(int signal);
    // Sends the signal and goes on.
    void Signal(int signal);
    // Waits for the program to end by itself.
    int Wait();
    // The exit status once the program ended within the time, else nothing.
    std::optional<int> WaitFor(std::chrono::milliseconds limit);
    bool Running();
    // Everything the program wrote to standard error (read after it ended).
    std::string ErrorOutput();
    int Pid() const { return m_pid; }

private:
    void Ended(int waitStatus);

    int m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_status = -1;
    std::string m_pending;
    // Standard error read while waiting for the output.
    std::string m_errors;
};

// Runs a program to its end; gives back its exit status (128 + signal when
// killed) and standard output, and its standard error when asked for.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, std::string* errors = nullptr);

}
