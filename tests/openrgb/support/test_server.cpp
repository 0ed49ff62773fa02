/*
 * Runs the test server as a child process and learns its port from the first line it prints.
 * start() forks, reads that line through a pipe and returns the port, or 0 with the reason in
 * error_. stop() and kill() both go through end(), which signals the child, reaps it and clears
 * pid_, so one object holds at most one child.
 */
#include "test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace lfxb_test {

OpenRgbTestServer::~OpenRgbTestServer() { stop(); }

std::string OpenRgbTestServer::path() { return LFXB_OPENRGB_TEST_SERVER; }

uint16_t OpenRgbTestServer::start(const std::string& personality, const std::vector<std::string>& extra_args,
                                  uint16_t port) {
    stop();
    error_.clear();
    std::vector<std::string> args = {path(), "--personality", personality, "--port", std::to_string(port)};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until execv.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {  // no other child inherits it
        error_ = std::string("pipe: ") + std::strerror(errno);
        return 0;
    }
    const pid_t child = fork();
    if (child == 0) {
        // The copy made by dup2 lacks the close-on-exec flag, so stdout survives execv.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit avoids running the parent's exit handlers or
        // flushing its buffers a second time.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early gives end of file at once
    // instead of a 20-second wait.
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        error_ = std::string("fork: ") + std::strerror(errno);
        return 0;
    }
    pid_ = child;

    // The first line is "listening 127.0.0.1:<port>"; nothing else comes on stdout.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char chunk[128];
        const ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got <= 0) break;
        line.append(chunk, static_cast<size_t>(got));
    }
    close(out[0]);
    const std::string prefix = "listening 127.0.0.1:";
    // The newline is required so that a port number cut short is not accepted.
    if (line.compare(0, prefix.size(), prefix) != 0 || line.find('\n') == std::string::npos) {
        const int status = kill();
        error_ = "the server did not start (exit status " + std::to_string(status) + ", first output \"" + line + "\")";
        return 0;
    }
    port_ = static_cast<uint16_t>(std::stoul(line.substr(prefix.size())));
    return port_;
}

int OpenRgbTestServer::stop() { return end(SIGTERM); }
int OpenRgbTestServer::kill() { return end(SIGKILL); }

// Waits without a time limit until the child is gone. Returns its exit code, or 128 plus the
// signal number, such as 143 for SIGTERM (15), or -1 if no child was running.
int OpenRgbTestServer::end(int signal_number) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal_number);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace lfxb_test
