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
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY ORV_TSAN_TESTS ${name})
  endif()
endfunction()

# The target that builds every test labelled tsan (the thread-sanitizer build runs only those).
function(orv_add_tsan_target)
  get_property(_tests GLOBAL PROPERTY ORV_TSAN_TESTS)
  add_custom_target(orv_tsan_tests)
  if(_tests)
    add_dependencies(orv_tsan_tests ${_tests})
  endif()
endfunction()
