# Writes a C++ source that holds files as byte arrays, for a program that
# serves them from memory:
#
#   cmake -DOUTPUT=assets.cpp -DHEADER=assets.h -DNAMESPACE=ns -DFILES=a.html,b.js -P embed_files.cmake
#
# HEADER declares `const EmbeddedFile* findEmbeddedFile(const std::string&)`
# and the EmbeddedFile type; each file is found under its own name.
file(WRITE "${OUTPUT}.tmp" "// Generated from the files named below; edit those, not this.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n\nnamespace {\n")
string(REPLACE "," ";" FILES "${FILES}")
set(entries "")
set(index 0)
foreach(path ${FILES})
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" content HEX)
  string(LENGTH "${content}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  file(APPEND "${OUTPUT}.tmp" "// ${name}\nconst unsigned char file${index}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", reinterpret_cast<const char*>(file${index}), ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(APPEND "${OUTPUT}.tmp" "\nconst EmbeddedFile files[] = {\n${entries}};\n\n}  // namespace\n\n"
  "const EmbeddedFile* findEmbeddedFile(const std::string& name) {\n"
  "    for (const EmbeddedFile& f : files)\n"
  "        if (name == f.name) return &f;\n"
  "    return nullptr;\n}\n\n}  // namespace ${NAMESPACE}\n")
# Only a changed source is rewritten, so an unchanged page rebuilds nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
