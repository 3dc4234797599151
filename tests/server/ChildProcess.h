#pragma once

// A program the test starts, with its standard output and error in pipes.

#include <string>
#include <vector>

namespace quire::test {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first line of standard output, without its line end; empty at end of output.
    std::string ReadLine();
    // The rest of standard output, up to its end.
    std::string ReadAll();
    // Sends the signal and waits; gives back the exit status, or 128 + signal when killed.
    int Stop(int signal);
    // Waits for the program to end by itself.
    int Wait();
    // Everything the program wrote to standard error (read after it ended).
    std::string ErrorOutput();
    int Pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_status = -1;
    std::string m_pending;
};

// Runs a program to its end; gives back its exit status and standard output.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}
