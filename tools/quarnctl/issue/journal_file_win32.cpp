#include <windows.h>

#include "journal_file.h"
#include "system_message.h"

namespace quarnctl::issue {

namespace {

// The lock covers one byte far past any journal's end, so that it keeps
// other runs out without keeping anyone from reading the lines.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;

class WindowsJournalFile : public JournalFile {
public:
    WindowsJournalFile(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}
    ~WindowsJournalFile() override { CloseHandle(file_); }

    bool lock(std::string& error) override {
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        // The system drops the lock when the handle closes, however the process ends.
        if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
        const DWORD code = GetLastError();
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING)
            error = "cannot lock the journal " + path_ + ": " + quarn::sim::systemMessage(code);
        return false;
    }

    bool append(const std::string& bytes, std::string& error) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD n = 0;
            if (!WriteFile(file_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) || n == 0) {
                error = "cannot write the journal " + path_ + ": " + quarn::sim::systemMessage(GetLastError());
                return false;
            }
            done += n;
        }
        if (FlushFileBuffers(file_)) return true;
        error = "cannot flush the journal " + path_ + " to disk: " + quarn::sim::systemMessage(GetLastError());
        return false;
    }

private:
    HANDLE file_;
    std::string path_;
};

}  // namespace

std::unique_ptr<JournalFile> openJournalFile(const std::string& path, std::string& error) {
    // Append-only access: every write lands at the end, as O_APPEND does.
    // A new file's entry in its folder is flushed with its data.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open the journal " + path + ": " + quarn::sim::systemMessage(GetLastError());
        return nullptr;
    }
    return std::make_unique<WindowsJournalFile>(file, path);
}

long processId() { return static_cast<long>(GetCurrentProcessId()); }

std::string hostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

}  // namespace quarnctl::issue
