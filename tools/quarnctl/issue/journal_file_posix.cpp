#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "issue/journal_file.h"

namespace quarnctl::issue {

namespace {

// A new file's name is on disk only once its folder is flushed too.
void syncFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

// Flushes what was written to `fd` to disk.
bool flushDurably(int fd, const std::string& path, std::string& error) {
    int synced;
    do synced = ::fsync(fd);
    while (synced != 0 && errno == EINTR);
    if (synced == 0) return true;
    error = "cannot flush the journal " + path + " to disk: " + std::strerror(errno);
    return false;
}

// Writes `bytes` to `fd` and flushes them to disk.
bool writeDurably(int fd, const std::string& bytes, const std::string& path, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write the journal " + path + ": " + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return flushDurably(fd, path, error);
}

// The new journal with its first line, made beside its place and linked
// there: link fails, and nothing is replaced, when another run was first.
bool createWhole(const std::string& path, const std::string& firstLine, bool& created, std::string& error) {
    const std::string draft = path + ".new-" + std::to_string(::getpid());
    const int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot make the journal " + path + ": " + std::strerror(errno);
        return false;
    }
    bool made = writeDurably(fd, firstLine, path, error);
    ::close(fd);
    if (made && ::link(draft.c_str(), path.c_str()) == 0) {
        created = true;
        syncFolderOf(path);
    } else if (made && errno != EEXIST) {  // EEXIST: another run made it first, and it is opened
        error = "cannot make the journal " + path + ": " + std::strerror(errno);
        made = false;
    }
    ::unlink(draft.c_str());
    return made;
}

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
        return writeDurably(fd_, bytes, path_, error);
    }

    bool cutTo(std::uint64_t size, std::string& error) override {
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
            error = "cannot cut the journal " + path_ + ": " + std::strerror(errno);
            return false;
        }
        return flushDurably(fd_, path_, error);
    }

private:
    int fd_;
    std::string path_;
};

}  // namespace

std::unique_ptr<JournalFile> openJournalFile(const std::string& path, const std::string& firstLine, bool& created,
                                             std::string& error) {
    created = false;
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT && !createWhole(path, firstLine, created, error))
        return nullptr;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the journal " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<PosixJournalFile>(fd, path);
}

long processId() { return static_cast<long>(::getpid()); }

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace quarnctl::issue
