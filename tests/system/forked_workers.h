// Runs a sweep's jobs over forked workers: each worker is its own process with its own copy of the linked
// core (the headless frontend allows one frontend a process), so the jobs of a worker run one after another
// and the workers side by side.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace forked_workers {

// Runs `job` for 0..count-1 spread over forked workers and returns the non-empty answers, "index: text".
// A worker that dies reports the jobs it did not finish.
inline std::vector<std::string> runInWorkers(size_t count, const std::function<std::string(size_t)> &job) {
    namespace fs = std::filesystem;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const size_t workers = std::min<size_t>(count, size_t(std::clamp<long>(cores, 1, 8)));
    char pattern[] = "/tmp/tovrik-workers-XXXXXX";
    if (!mkdtemp(pattern)) return {"cannot make a scratch folder"};
    const fs::path scratch = pattern;
    std::fflush(nullptr);
    std::vector<pid_t> pids;
    for (size_t w = 0; w < workers; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::FILE *out = std::fopen((scratch / std::to_string(w)).c_str(), "w");
            for (size_t i = w; i < count; i += workers) {
                std::string text = job(i);
                std::replace(text.begin(), text.end(), '\n', '\x1e'); // one answer per line
                std::fprintf(out, "%zu\t%s\n", i, text.c_str());
                std::fflush(out);
            }
            std::fclose(out);
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    std::vector<bool> answered(count, false);
    std::vector<std::string> failures;
    for (size_t w = 0; w < workers; ++w) {
        std::ifstream in(scratch / std::to_string(w));
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            const size_t i = std::strtoul(line.c_str(), nullptr, 10);
            if (i < count) answered[i] = true;
            std::replace(line.begin(), line.end(), '\x1e', '\n');
            if (tab + 1 < line.size()) failures.push_back(line.substr(tab + 1));
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (!answered[i]) failures.push_back(std::to_string(i) + ": the worker stopped before this run");
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return failures;
}

} // namespace forked_workers
