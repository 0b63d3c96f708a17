#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

// A tool run as a user runs it from a shell in `folder`, with `input` as its
// standard input (kept in the file "stdin.txt" of the folder while it runs).
// `stdoutTo`, a shell redirection such as ">/dev/full" or ">&-", sends the
// standard output elsewhere; Output then holds the standard error alone.
struct TProgramRun {
    int Status = -1;
    std::string Output; // standard output and error together

    TProgramRun(const std::string& folder, const std::string& program, const std::string& arguments,
                const std::string& input = {}, const std::string& stdoutTo = {}) {
        const std::string inputFile = folder + "/stdin.txt";
        std::ofstream(inputFile, std::ios::binary | std::ios::trunc) << input;
        const std::string command = "cd '" + folder + "' && '" + program + "' " + arguments +
                                    " < '" + inputFile + "' 2>&1 " + stdoutTo;
        std::FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            Output.append(buffer, n);
        const int status = ::pclose(pipe);
        Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::remove(inputFile.c_str());
    }
};
