/*
 * Meets the same needs with Win32 calls, turning the tool's UTF-8 strings into UTF-16 on the way
 * in and back on the way out. A console handler sets a flag that stop_requested reads. Standard
 * input is waited on in one of three ways, by whether it is a console, a pipe or something else.
 * Files are written beside their target and then moved over it.
 */
#include <winsock2.h>
// winsock2.h before windows.h
#include <ntsecapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "tool_os.h"

namespace tool_os {

namespace {

volatile LONG stop_flag = 0;

// Windows runs this on a thread of its own, hence the interlocked access to the flag. TRUE marks
// the event as handled, which keeps the default handler from ending the process on Ctrl+C.
BOOL WINAPI on_console_event(DWORD) {
    InterlockedExchange(&stop_flag, 1);
    return TRUE;
}

std::wstring wide(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::string narrow(const wchar_t* text) {
    // With length -1 the count includes the terminator: "ab" gives 3, and the string is made 2
    // long, its own terminator taking the third. A count of 1 is empty text and 0 a failure.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

std::string message_of(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = text != nullptr ? narrow(text) : "error " + std::to_string(code);
    // FormatMessageW allocated the buffer with LocalAlloc, so it is freed here once narrow has
    // copied it.
    if (text != nullptr) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

}  // namespace

bool open_browser(const std::string& address) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a number dressed as a handle; values up to 32 are errors.
    return result > 32;
}

bool random_bytes(unsigned char* data, size_t size) { return RtlGenRandom(data, static_cast<ULONG>(size)) != FALSE; }

int wait_for_line(int timeout_ms) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return -1;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which makes it the test for one.
    if (GetConsoleMode(input, &mode)) {
        // A console: its events are waited on, and a line is read once one is typed.
        const DWORD waited = WaitForSingleObject(input, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
        if (waited == WAIT_TIMEOUT) return 0;
        if (waited != WAIT_OBJECT_0) return -1;
        INPUT_RECORD record;
        DWORD got = 0;
        // Peeking first keeps ReadConsoleInputW from blocking on an empty queue. Events other than
        // Enter are taken out too, since any left there would keep the handle signalled and end
        // the next wait at once.
        while (PeekConsoleInputW(input, &record, 1, &got) && got == 1) {
            const bool enter = record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                               record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN;
            ReadConsoleInputW(input, &record, 1, &got);
            if (enter) return 1;
        }
        // The wait ended on other events, such as a key release or a mouse move. This can come
        // before the time is up, and even with no limit, so a caller has to call again.
        return 0;
    }
    // A pipe: looked at until a byte is there; a file: read.
    char ch = 0;
    DWORD got = 0;
    if (GetFileType(input) == FILE_TYPE_PIPE) {
        // `waited` counts the sleeps, so the limit is rounded up to the next 10 ms: with 25, the
        // pipe is looked at after 0, 10, 20 and 30 ms before 0 is returned. A negative limit never
        // runs out.
        for (int waited = 0;; waited += 10) {
            DWORD available = 0;
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) return -1;
            if (available > 0) break;
            if (timeout_ms >= 0 && waited >= timeout_ms) return 0;
            Sleep(10);
        }
    }
    for (;;) {
        if (!ReadFile(input, &ch, 1, &got, nullptr) || got == 0) return -1;
        if (ch == '\n') return 1;
    }
}

void catch_stop_requests() { SetConsoleCtrlHandler(on_console_event, TRUE); }

// Swapping 0 for 0 changes nothing; it is an atomic read of the flag.
bool stop_requested() { return InterlockedCompareExchange(&stop_flag, 0, 0) != 0; }

bool replace_file(const std::string& path, const std::string& text, std::string& error, bool& denied) {
    denied = false;
    const std::wstring target = wide(path), temporary = wide(path + ".new");
    HANDLE file =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD code = 0;
    if (file == INVALID_HANDLE_VALUE) {
        code = GetLastError();
    } else {
        DWORD written = 0;
        const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                        written == text.size() && FlushFileBuffers(file);
        // Taken before CloseHandle, which may overwrite the last error.
        if (!ok) code = GetLastError();
        // The file was opened with no sharing, so it can be neither moved nor deleted until this
        // handle is closed.
        CloseHandle(file);
        if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            code = GetLastError();
        if (code != 0) DeleteFileW(temporary.c_str());
    }
    if (code == 0) return true;
    denied = code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT;
    error = message_of(code);
    return false;
}

std::string player_folder() {
    wchar_t* folder = nullptr;
    std::string out;
    if (SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &folder) == S_OK) out = narrow(folder);
    // The buffer has to be freed whether or not the call succeeded; a null pointer is accepted.
    // After a failure the result is empty.
    CoTaskMemFree(folder);
    return out;
}

const char* line_end() { return "\r\n"; }

}  // namespace tool_os
