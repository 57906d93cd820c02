#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "journal_file.h"

namespace quarnctl::issue {

namespace {

class PosixJournalFile : public JournalFile {
public:
    PosixJournalFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixJournalFile() override { ::close(fd_); }

    bool lock(std::string& error) override {
        // flock belongs to the open file: it goes with the process, however it ends.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) error = "cannot lock the journal " + path_ + ": " + std::strerror(errno);
        return false;
    }

    bool append(const std::string& bytes, std::string& error) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = "cannot write the journal " + path_ + ": " + std::strerror(errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        int synced;
        do synced = ::fsync(fd_);
        while (synced != 0 && errno == EINTR);
        if (synced == 0) return true;
        error = "cannot flush the journal " + path_ + " to disk: " + std::strerror(errno);
        return false;
    }

private:
    int fd_;
    std::string path_;
};

// A new file's name is on disk only once its folder is flushed too.
void syncFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

}  // namespace

std::unique_ptr<JournalFile> openJournalFile(const std::string& path, std::string& error) {
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open the journal " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!existed) syncFolderOf(path);
    return std::make_unique<PosixJournalFile>(fd, path);
}

long processId() { return static_cast<long>(::getpid()); }

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace quarnctl::issue
