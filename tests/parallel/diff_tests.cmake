# The parallel decode against the single-threaded one (included from
# tests/CMakeLists.txt): hard streams, real compressors' files, damaged
# streams, and the corpus when a folder is chosen. Every test's name starts
# with "parallel.", which the ThreadSanitizer preset runs.
set(parallel_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(parallel_test_support STATIC ${parallel_dir}/parallel_support.cpp
                                         ${parallel_dir}/parallel_streams.cpp)
target_link_libraries(parallel_test_support PUBLIC api_test_support)

add_executable(parallel_diff_tests ${parallel_dir}/parallel_diff_test.cpp
                                   ${parallel_dir}/parallel_compressors_test.cpp)
target_link_libraries(parallel_diff_tests PRIVATE parallel_test_support GTest::gtest_main)
# Under qemu-aarch64 only static programs start threads (CMakeLists.txt here).
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  target_link_options(parallel_diff_tests PRIVATE -static)
endif()
gtest_discover_tests(parallel_diff_tests TEST_PREFIX "parallel." DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 900)

# Built always so that it keeps compiling; registered only for a chosen folder.
add_executable(parallel_corpus_tests ${parallel_dir}/parallel_corpus_test.cpp)
target_compile_definitions(parallel_corpus_tests PRIVATE TARROW_CORPUS_DIR="${TARROW_CORPUS_DIR}")
target_link_libraries(parallel_corpus_tests PRIVATE parallel_test_support GTest::gtest_main)
if(TARROW_CORPUS_DIR)
  gtest_discover_tests(parallel_corpus_tests TEST_PREFIX "parallel.corpus." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 3600)
endif()
