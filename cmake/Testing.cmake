# orv_test_program(<target>): what every test program gets, however it is declared: a
# temporary state folder of its own, where its log goes unless the test gives it a folder.
function(orv_test_program name)
  target_link_libraries(${name} PRIVATE orv_test_state)
endfunction()

# orv_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>] [MAIN <target>])
# One GoogleTest executable, registered as one ctest test. MAIN names a library that holds
# main() in place of gtest_main (the console's tests make their QCoreApplication there).
function(orv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;MAIN" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_MAIN)
    set(T_MAIN GTest::gtest_main)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE orv_options orv_testsupport ${T_LIBS} GTest::gtest ${T_MAIN} GTest::gmock)
  orv_test_program(${name})
  # Position-independent like the console's tests, which Qt makes so: one precompiled header for all.
  target_compile_options(${name} PRIVATE -fPIC)
  orv_use_pch(${name} orv_pch_test)
  orv_test_code_level(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# A test program's own code compiles at -O1 in the optimised builds (the libraries it tests keep
# the build's level): test code is mostly GoogleTest's expansions, which -O2 takes a third longer
# to compile for nothing a test needs. A build at -O0 stays there (its precompiled headers are).
function(orv_test_code_level target)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}" MATCHES "-O0")
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
  endif()
endfunction()
