// The real program without a terminal, as a Linux BBS starts a door: VORNEX_HEADLESS=1,
// stdin and stdout on a given descriptor (or /dev/null), stderr into a file (or /dev/null).
#pragma once

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vtest {

class HeadlessRun {
    using Clock = std::chrono::steady_clock;

public:
    HeadlessRun() = default;
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;
    ~HeadlessRun() { Kill(); }

    // stdin and stdout on `stdio_fd` (stdout on `stdout_fd` when given), else /dev/null; stderr into `stderr_file`, else
    // /dev/null; past `file_size_limit` bytes (when not 0) the disk takes no more.
    void Start(const std::filesystem::path& program, const std::filesystem::path& cwd, std::vector<std::string> environment,
               int stdio_fd = -1, const std::filesystem::path& stderr_file = {}, long file_size_limit = 0,
               std::vector<std::string> arguments = {}, int stdout_fd = -1)
    {
        Kill();
        code_ = -1;
        environment.push_back("VORNEX_HEADLESS=1");
        pid_ = fork();
        if (pid_ != 0)
            return;
        const int null = open("/dev/null", O_RDWR);
        const int err = stderr_file.empty() ? null : open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(stdio_fd >= 0 ? stdio_fd : null, 0);
        dup2(stdout_fd >= 0 ? stdout_fd : stdio_fd >= 0 ? stdio_fd : null, 1);
        dup2(err, 2);
        if (file_size_limit > 0) {
            // Writes past the limit fail (SIGXFSZ ignored), as on a full disk.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        std::vector<char*> argv = {path.data()};
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }

    // The exit code (128 + the signal when one ended it), or -1 when the program has not
    // ended within `timeout_ms`; once it has ended, that code again.
    int Wait(int timeout_ms, int* elapsed_ms = nullptr)
    {
        if (pid_ <= 0)
            return code_;
        const auto start = Clock::now();
        int status = 0;
        while (Clock::now() - start < std::chrono::milliseconds(timeout_ms)) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                if (elapsed_ms != nullptr)
                    *elapsed_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return code_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // The program's process while it runs (not yet waited for), else -1.
    pid_t Pid() const { return pid_; }
    // A signal to the program while it runs; nothing once it has ended and been waited for.
    // (Never kill(Pid(), ...): as root, kill(-1, ...) signals every process of the machine.)
    void Signal(int signal_number) const
    {
        if (pid_ > 0)
            kill(pid_, signal_number);
    }

    // The high-water mark of the program's memory, in KB.
    long PeakKb() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stol(line.substr(6));
        return -1;
    }

private:
    void Kill()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int code_ = -1;
};

}  // namespace vtest
