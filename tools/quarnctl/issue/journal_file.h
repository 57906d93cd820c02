// The journal's file, the part that differs by system: opened for
// appending, locked for the run, and each line on disk before append
// returns (fsync on POSIX, FlushFileBuffers on Windows).
// journal_file_posix.cpp and journal_file_win32.cpp give it.
#pragma once

#include <cstdint>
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

    // Cuts the file back to its first `size` bytes and returns once that is
    // on disk: the next append goes on from there.
    virtual bool cutTo(std::uint64_t size, std::string& error) = 0;
};

// Opens the journal for appending. A journal that is not there yet is made
// whole with its `firstLine`: written and flushed beside it, then put in
// place under its name only if no other run made it meanwhile (`created`),
// its folder entry made durable too. So a journal is never seen empty
// unless someone emptied it. nullptr with `error` when it cannot be opened.
std::unique_ptr<JournalFile> openJournalFile(const std::string& path, const std::string& firstLine, bool& created,
                                             std::string& error);

// Who this run is, for the journal's run line: process id and host name.
long processId();
std::string hostName();

}  // namespace quarnctl::issue
