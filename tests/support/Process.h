#pragma once

// Runs a command line through /bin/sh and captures what it prints.

#include "ChildProcess.h"

#include <fstream>
#include <sstream>
#include <string>

namespace quire::test {

struct RunResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Quotes a word for the shell.
inline std::string Quoted(const std::string& word)
{
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

inline RunResult RunCommand(const std::string& commandLine)
{
    RunResult result;
    result.ExitCode = RunProgram({ "/bin/sh", "-c", commandLine + " </dev/null" }, &result.Out, &result.Err);
    return result;
}

}
