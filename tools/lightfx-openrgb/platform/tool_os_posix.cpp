/*
 * Meets the tool's system needs with POSIX calls: a child process for the browser, /dev/urandom,
 * poll on standard input, and a temporary file renamed into place. The signal handler only sets a
 * flag, which stop_requested reads back. Calls cut short by a signal are retried, except the poll
 * in wait_for_line, which returns so that its caller can look at that flag.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tool_os.h"

namespace tool_os {

namespace {

// The handler can interrupt the program at any point; volatile sig_atomic_t is a type the standard
// lets it write.
volatile std::sig_atomic_t stop_flag = 0;

void on_stop(int) { stop_flag = 1; }

bool write_all(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        // write may take fewer bytes than it was given, so each turn goes on from where the last
        // one stopped.
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool open_browser(const std::string& address) {
    // xdg-open finds the desktop's browser; its own output is not the player's business.
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execlp("xdg-open", "xdg-open", address.c_str(), static_cast<char*>(nullptr));
        // _exit, unlike exit, does not flush the stdio buffers copied from the parent, which would
        // print their text twice. It is reached only when execlp fails, and 127 makes the parent
        // return false.
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool random_bytes(unsigned char* data, size_t size) {
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t at = 0;
    while (at < size) {
        const ssize_t n = read(fd, data + at, size - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    close(fd);
    return at == size;
}

int wait_for_line(int timeout_ms) {
    pollfd p{0, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    // A signal during the wait looks like a time-out.
    if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
    if (ready < 0) return -1;
    char ch = 0;
    for (;;) {
        // One byte at a time, so that input after the newline stays for the next call.
        const ssize_t n = read(0, &ch, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        if (ch == '\n') return 1;
    }
}

void catch_stop_requests() {
    // Zeroed, so SA_RESTART is not set and a blocked read comes back with EINTR.
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // Writing to a connection the other end has closed then fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return stop_flag != 0; }

bool replace_file(const std::string& path, const std::string& text, std::string& error, bool& denied) {
    denied = false;
    // Beside the target, hence on the same file system, which rename needs to swap the files in
    // one step.
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        denied = errno == EACCES || errno == EPERM || errno == EROFS;
        error = std::strerror(errno);
        return false;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    const bool written = write_all(fd, text) && fsync(fd) == 0;
    // close may change errno, so the reason for a failed write is kept first.
    const int saved = errno;
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        const int why = written ? errno : saved;
        denied = why == EACCES || why == EPERM || why == EROFS;
        error = std::strerror(why);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string player_folder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? home : "/tmp";
}

const char* line_end() { return "\n"; }

}  // namespace tool_os
