// Faults on the log file that only the operating system can produce, one
// implementation per platform. Each returns false where the platform cannot
// produce the fault, so that the test can say so instead of passing quietly.
#pragma once

#include <string>

namespace lfxb_test {

// Makes the file impossible to open for writing (for this process too, even
// when it runs with the rights to override file permissions), and back.
bool make_unwritable(const std::string& path);
bool make_writable(const std::string& path);

// Puts a link to a device that is always full where the file was, and puts
// the file back.
bool replace_with_full_device(const std::string& path);
bool restore_from_full_device(const std::string& path);

// Lets no file of this process grow beyond `bytes`, as a disk that fills up:
// a write that crosses the limit stops short, one at the limit fails.
bool limit_file_size(long bytes);
bool lift_file_size_limit();

// Holds the file open and denies every other opener, as another program may.
class exclusive_hold {
   public:
    explicit exclusive_hold(const std::string& path);
    ~exclusive_hold();
    exclusive_hold(const exclusive_hold&) = delete;
    exclusive_hold& operator=(const exclusive_hold&) = delete;
    bool held() const { return handle_ != nullptr; }

   private:
    void* handle_ = nullptr;
};

}  // namespace lfxb_test
