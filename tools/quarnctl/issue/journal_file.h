// The journal's file, the part that differs by system: opened for
// appending, locked for the run, and each line on disk before append
// returns (fsync on POSIX, FlushFileBuffers on Windows).
// journal_file_posix.cpp and journal_file_win32.cpp give it.
#pragma once

#include <memory>
#include <string>

namespace quarnctl::issue {

class JournalFile {
public:
    virtual ~JournalFile() = default;

    // Takes the run's exclusive lock without waiting; false when another
    // process holds it (then `error` is empty) or on a fault (`error`).
    virtual bool lock(std::string& error) = 0;

    // Writes `bytes` at the end and returns once they are on disk.
    virtual bool append(const std::string& bytes, std::string& error) = 0;
};

// Opens (or makes) the journal for appending; a new file's folder entry is
// made durable too. nullptr with `error` when it cannot be opened.
std::unique_ptr<JournalFile> openJournalFile(const std::string& path, std::string& error);

// Who this run is, for the journal's run line: process id and host name.
long processId();
std::string hostName();

}  // namespace quarnctl::issue
