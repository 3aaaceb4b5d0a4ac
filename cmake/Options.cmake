# One options target that every target links.
add_library(orv_options INTERFACE)
target_compile_features(orv_options INTERFACE cxx_std_20)
target_compile_options(orv_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(ORV_WERROR)
  target_compile_options(orv_options INTERFACE -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 reports false maybe-uninitialized, restrict and array-bounds warnings inside the standard
    # library when optimising (array-bounds in std::string copies, at -O1 or with a precompiled header).
    target_compile_options(orv_options INTERFACE -Wno-error=maybe-uninitialized -Wno-error=restrict
                                                 -Wno-error=array-bounds)
  endif()
endif()
# Asio decides on aligned_alloc by a libstdc++ macro that is only defined once a standard header
# has been read, so translation units could disagree (malloc in one, operator delete in the other):
# one choice for all.
target_compile_definitions(orv_options INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC)
# Test code (the targets of a folder with ORV_TEST_CODE set: tests/) carries no undefined-behaviour
# checks: they take a third of a test's compile time and guard nothing the product runs (the
# libraries under test keep theirs).
define_property(TARGET PROPERTY ORV_TEST_CODE INHERITED BRIEF_DOCS "Test code" FULL_DOCS "No UB checks in its code")
if(ORV_SANITIZE)
  string(REPLACE "," ";" test_checks "${ORV_SANITIZE}")
  list(REMOVE_ITEM test_checks undefined)
  list(JOIN test_checks "," test_checks)
  set(is_test "$<BOOL:$<TARGET_PROPERTY:ORV_TEST_CODE>>")
  target_compile_options(orv_options INTERFACE -fno-omit-frame-pointer
    "$<$<NOT:${is_test}>:-fsanitize=${ORV_SANITIZE};-fno-sanitize-recover=undefined>")
  if(test_checks)
    target_compile_options(orv_options INTERFACE "$<${is_test}:-fsanitize=${test_checks}>")
  endif()
  target_link_options(orv_options INTERFACE -fsanitize=${ORV_SANITIZE})
  # clang's vptr check tests the memory it reads through a pipe, which fails (a false report) in the
  # tests that use up every descriptor.
  if(ORV_SANITIZE MATCHES "undefined" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(orv_options INTERFACE -fno-sanitize=vptr)
  endif()
endif()
# lld links in a third of ld.bfd's time (most of a test program's build after its compiles).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORV_HAVE_LLD)
if(ORV_HAVE_LLD)
  target_link_options(orv_options INTERFACE -fuse-ld=lld)
endif()
find_package(Threads REQUIRED)
target_link_libraries(orv_options INTERFACE Threads::Threads)
