#include <windows.h>

#include <cstdint>
#include <string>

#include "issue/journal_file.h"
#include "windows/system_message.h"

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
            if (!WriteFile(file_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) ||
                n == 0) {
                error = "cannot write the journal " + path_ + ": " + quarn::sim::systemMessage(GetLastError());
                return false;
            }
            done += n;
        }
        if (FlushFileBuffers(file_)) return true;
        error = "cannot flush the journal " + path_ + " to disk: " + quarn::sim::systemMessage(GetLastError());
        return false;
    }

    // The append-only handle cannot set the file's end: a second handle,
    // with write access, cuts it.
    bool cutTo(std::uint64_t size, std::string& error) override {
        const HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(size);
        const bool cut = file != INVALID_HANDLE_VALUE && SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                         SetEndOfFile(file) && FlushFileBuffers(file);
        const DWORD code = GetLastError();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (!cut) error = "cannot cut the journal " + path_ + ": " + quarn::sim::systemMessage(code);
        return cut;
    }

private:
    HANDLE file_;
    std::string path_;
};

// The new journal with its first line, made beside its place and moved
// there: the move fails, and nothing is replaced, when another run was
// first. MOVEFILE_WRITE_THROUGH returns once the new name is on disk.
bool createWhole(const std::string& path, const std::string& firstLine, bool& created, std::string& error) {
    const std::string draft = path + ".new-" + std::to_string(GetCurrentProcessId());
    const HANDLE file = CreateFileA(draft.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot make the journal " + path + ": " + quarn::sim::systemMessage(GetLastError());
        return false;
    }
    DWORD n = 0;
    const bool written = WriteFile(file, firstLine.data(), static_cast<DWORD>(firstLine.size()), &n, nullptr) &&
                         n == firstLine.size() && FlushFileBuffers(file);
    const DWORD writeCode = GetLastError();
    CloseHandle(file);
    bool made = written && MoveFileExA(draft.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
    if (made) {
        created = true;
        return true;
    }
    const DWORD code = written ? GetLastError() : writeCode;
    // A journal another run made first is opened as it is.
    if (written && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS))
        made = true;
    else
        error = (written ? "cannot make the journal " : "cannot write the journal ") + path + ": " +
                quarn::sim::systemMessage(code);
    DeleteFileA(draft.c_str());
    return made;
}

}  // namespace

std::unique_ptr<JournalFile> openJournalFile(const std::string& path, const std::string& firstLine, bool& created,
                                             std::string& error) {
    created = false;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND &&
        !createWhole(path, firstLine, created, error))
        return nullptr;
    // Append-only access: every write lands at the end, as O_APPEND does.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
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
