// The console's page, style sheet and script, built into the program from
// the files in console/ (see cmake/embed_files.cmake).
#pragma once

#include <cstddef>
#include <string>

namespace quarnctl {

struct EmbeddedFile {
    const char* name;  // "index.html"
    const char* data;
    std::size_t size;
};

// The file of that name; nullptr for none.
const EmbeddedFile* findEmbeddedFile(const std::string& name);

}  // namespace quarnctl
