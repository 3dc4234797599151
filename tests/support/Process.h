#pragma once

// Runs a command line through /bin/sh and captures what it prints.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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
    char dir[] = "/tmp/quire-run-XXXXXX";
    std::string base = ::mkdtemp(dir);
    std::string out = base + "/out", err = base + "/err";
    int status = std::system((commandLine + " >" + out + " 2>" + err + " </dev/null").c_str());
    RunResult result;
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadText(out);
    result.Err = ReadText(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    ::rmdir(base.c_str());
    return result;
}

}
