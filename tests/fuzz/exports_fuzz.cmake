# The exports fuzzer: every export with fuzzed arguments against the simulated
# device (fuzzed behaviours) on the recording line. Included by this folder's
# CMakeLists.txt once it has found the fuzzing compiler (fuzz_cxx).
file(GLOB exports_fuzz_core CONFIGURE_DEPENDS
  ${src}/link/*.cpp ${src}/commands/*.cpp ${src}/layout/*.cpp ${src}/exports/*_exports.cpp)
set(sim_dir ${PROJECT_SOURCE_DIR}/sim)
set(exports_fuzz_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/exports_fuzz.cpp
  ${src}/port/com_port.cpp
  ${src}/port/byte_transfer.cpp
  ${src}/port/platform_recording.cpp
  ${exports_fuzz_core}
  ${sim_dir}/device.cpp
  ${sim_dir}/commands.cpp
  ${sim_dir}/frame_scanner.cpp
)
file(GLOB exports_fuzz_headers CONFIGURE_DEPENDS ${src}/*/*.h ${sim_dir}/*.h ${PROJECT_SOURCE_DIR}/include/*.h)
set(exports_fuzz_binary ${CMAKE_CURRENT_BINARY_DIR}/exports_fuzzer)

add_custom_command(
  OUTPUT ${exports_fuzz_binary}
  COMMAND ${fuzz_cxx} -std=c++17 -g -O1 -Wall -Wextra
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
          -DQUARN_BUILDING_LIBRARY -I${src} -I${sim_dir} -I${PROJECT_SOURCE_DIR}/include
          ${exports_fuzz_sources} -o ${exports_fuzz_binary}
  DEPENDS ${exports_fuzz_sources} ${exports_fuzz_headers}
  COMMENT "Building the exports fuzzer with ${fuzz_cxx}"
  VERBATIM)
add_custom_target(exports_fuzz ALL DEPENDS ${exports_fuzz_binary})

set(exports_work_corpus ${CMAKE_CURRENT_BINARY_DIR}/exports_corpus)
file(MAKE_DIRECTORY ${exports_work_corpus})
add_test(NAME exports_fuzz
  COMMAND ${exports_fuzz_binary} -max_total_time=${QUARN_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
          -print_final_stats=1 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/exports-
          ${exports_work_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/exports_corpus)
set_tests_properties(exports_fuzz PROPERTIES LABELS fuzz TIMEOUT ${fuzz_test_limit}
                     ENVIRONMENT "ASAN_OPTIONS=quarantine_size_mb=16")
