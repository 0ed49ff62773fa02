// Where the log goes on Windows: an empty Desktop shell folder makes the
// shell's lookup fail, and the line is dropped rather than written at the root
// of the current drive; a desktop moved between two lines gets the second.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "binding_support.h"
#include "text_win32.h"

namespace {

TEST(LogWithoutDesktop, LineIsDroppedAndNothingIsCreatedElsewhere) {
    lfxb_test::temp_dir cwd;
    ASSERT_EQ(cwd.path().compare(0, 3, "C:\\"), 0) << cwd.path();
    const std::string root_log = "C:\\LFX2_Test_Dummy_Log.txt";
    ASSERT_FALSE(lfxb_test::file_exists(root_log)) << "left over from elsewhere";
    ASSERT_TRUE(lfxb_test::set_current_dir(cwd.path()));
    {
        lfxb_test::desktop_override redirect("");
        lfxb_test::library bridge(lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name()));
        const lfxb_test::exports kv(bridge);
        ASSERT_TRUE(kv.complete());
        EXPECT_EQ(kv.initialize(), -1.0);
    }
    if (lfxb_test::file_exists(root_log)) {
        ADD_FAILURE() << "the line went to the root of the drive";
        lfxb_test::remove_file(root_log);  // so that it cannot spoil a later run
    }
    EXPECT_FALSE(lfxb_test::file_exists(lfxb_test::log_path(cwd.path())));
    ASSERT_TRUE(lfxb_test::set_current_dir(lfxb_test::build_dir()));
}

}  // namespace

namespace {

const wchar_t* const kProfileList = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// The folder the shell gives as the desktop now (Wine fills it in even when
// the folder does not exist yet, and fails).
std::string shell_desktop() {
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, folder);
    return lfxb_test::utf8(folder);
}

// Points the folder that holds the users' profiles elsewhere, and back.
class profiles_moved {
   public:
    explicit profiles_moved(const std::string& folder) {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileList, 0, KEY_READ | KEY_WRITE, &key_) != ERROR_SUCCESS) return;
        DWORD size = sizeof old_;
        if (RegQueryValueExW(key_, L"ProfilesDirectory", nullptr, &type_, reinterpret_cast<BYTE*>(old_), &size) !=
            ERROR_SUCCESS)
            return;
        old_size_ = size;
        const std::wstring value = lfxb_test::wide(folder);
        moved_ = RegSetValueExW(key_, L"ProfilesDirectory", 0, type_, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~profiles_moved() {
        if (moved_)
            RegSetValueExW(key_, L"ProfilesDirectory", 0, type_, reinterpret_cast<const BYTE*>(old_), old_size_);
        if (key_ != nullptr) RegCloseKey(key_);
    }
    bool moved() const { return moved_; }

   private:
    HKEY key_ = nullptr;
    wchar_t old_[MAX_PATH * 2] = {};
    DWORD old_size_ = 0;
    DWORD type_ = REG_SZ;
    bool moved_ = false;
};

using lines = std::vector<std::string>;
const lines kOneRun = {lfxb_test::kTryLocal, lfxb_test::kLoadFailed};
const lines kTwoRuns = {lfxb_test::kTryLocal, lfxb_test::kLoadFailed, lfxb_test::kTryLocal, lfxb_test::kLoadFailed};

// The shell folder value changed between two lines: the second follows it.
TEST(LogDesktopMoves, TheLineAfterAShellFolderChangeLandsOnTheNewDesktop) {
    lfxb_test::temp_dir first, second;
    lfxb_test::desktop_override redirect(first.path());
    lfxb_test::library bridge(lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name()));
    const lfxb_test::exports kv(bridge);
    ASSERT_TRUE(kv.complete());
    EXPECT_EQ(kv.initialize(), -1.0);
    EXPECT_EQ(kv.initialize(), -1.0);
    {
        lfxb_test::desktop_override moved(second.path());
        EXPECT_EQ(kv.initialize(), -1.0);
    }
    EXPECT_EQ(kv.initialize(), -1.0);  // back on the first
    EXPECT_EQ(lfxb_test::log_lines(first.path()),
              lines({lfxb_test::kTryLocal, lfxb_test::kLoadFailed, lfxb_test::kTryLocal, lfxb_test::kLoadFailed,
                     lfxb_test::kTryLocal, lfxb_test::kLoadFailed}));
    EXPECT_EQ(lfxb_test::log_lines(second.path()), kOneRun);
}

// A desktop inside the profile ("%USERPROFILE%\...") moves with the profile.
TEST(LogDesktopMoves, TheLineAfterAProfileMoveLandsOnTheNewDesktop) {
    lfxb_test::temp_dir profiles;
    wchar_t user[256] = {};
    DWORD user_size = 256;
    ASSERT_TRUE(GetUserNameW(user, &user_size));
    const std::string profile = lfxb_test::join(profiles.path(), lfxb_test::utf8(user));
    ASSERT_TRUE(lfxb_test::make_dir(profile));
    ASSERT_TRUE(lfxb_test::make_dir(lfxb_test::join(profile, "LfxbDesk")));
    lfxb_test::desktop_override redirect("%USERPROFILE%\\LfxbDesk");
    const std::string first = shell_desktop();
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(lfxb_test::make_dir(first) || lfxb_test::file_exists(first)) << first;
    lfxb_test::library bridge(lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name()));
    const lfxb_test::exports kv(bridge);
    ASSERT_TRUE(kv.complete());
    EXPECT_EQ(kv.initialize(), -1.0);
    std::string second;
    {
        profiles_moved moved(profiles.path());
        ASSERT_TRUE(moved.moved());
        second = shell_desktop();
        if (second == first) GTEST_SKIP() << "this system's shell does not follow the profiles folder";
        EXPECT_EQ(kv.initialize(), -1.0);
    }
    EXPECT_EQ(kv.initialize(), -1.0);
    EXPECT_EQ(lfxb_test::log_lines(first), kTwoRuns);
    EXPECT_EQ(lfxb_test::log_lines(second), kOneRun);
    lfxb_test::remove_file(lfxb_test::log_path(first));
    RemoveDirectoryW(lfxb_test::wide(first).c_str());
}

}  // namespace
