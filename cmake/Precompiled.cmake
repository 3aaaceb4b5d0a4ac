# Precompiled headers for the heavy outside headers: the standard library, Asio, nlohmann/json,
# fmt and GoogleTest in every test program, Qt Widgets in the console's pages and their tests.
# Parsing them is most of a test's compile time; a precompiled header is parsed once per build.
#
# One header serves many targets only where their compile lines agree on what it depends on
# (g++ checks this and says so: -Winvalid-pch, an error under ORV_WERROR): the same PIC or PIE
# flag and the same definitions of the macros it reads (GTEST_HAS_PTHREAD, FMT_SHARED, QT_*_LIB).
# So each kind of target reuses the header of a host target compiled the same way:
#   orv_pch_lib   - the project's libraries (orv_precompile_all, once every target is defined),
#   orv_pch_test  - GoogleTest programs (orv_add_test) and whatever else links GoogleTest: the
#                   test kit's libraries, the benchmarks (all compiled position-independent),
#   orv_pch_qtest - the console's page tests under Qt Test (Widgets, Test), in their folder (Qt
#                   Test's QT_TESTCASE_* definitions name it),
#   orv_console_ui precompiles its own.
# ccache caches compiles with a precompiled header only with sloppiness pch_defines,time_macros
# (set for its launcher in the top CMakeLists.txt). ORV_PCH=OFF, or a compiler other than g++ and
# clang, builds without them.
option(ORV_PCH "Precompile the heavy outside headers" ON)
set(ORV_PCH_ENABLED OFF)
if(ORV_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(ORV_PCH_ENABLED ON)
endif()

set(ORV_PCH_STD
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
  <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <optional> <set> <sstream>
  <string> <string_view> <thread> <unordered_map> <unordered_set> <utility> <vector>)
set(ORV_PCH_LIBS
  <fmt/format.h> <nlohmann/json.hpp>
  <asio/io_context.hpp> <asio/ip/tcp.hpp> <asio/post.hpp> <asio/steady_timer.hpp> <asio/strand.hpp>)
set(ORV_PCH_WIDGETS
  <QApplication> <QComboBox> <QDialog> <QFormLayout> <QHBoxLayout> <QLabel> <QLineEdit> <QPlainTextEdit>
  <QPushButton> <QTimer> <QTreeView> <QTreeWidget> <QVBoxLayout> <QWidget>)

# A host is a small program compiled like the targets that reuse its header.
function(orv_pch_host name)
  cmake_parse_arguments(H "" "" "LIBS;HEADERS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/cmake/PchHost.cpp)
  target_link_libraries(${name} PRIVATE orv_options ${H_LIBS})
  target_precompile_headers(${name} PRIVATE ${H_HEADERS})
endfunction()

if(ORV_PCH_ENABLED)
  add_library(orv_pch_lib OBJECT ${PROJECT_SOURCE_DIR}/cmake/PchHost.cpp)
  target_link_libraries(orv_pch_lib PRIVATE orv_options nlohmann_json::nlohmann_json fmt::fmt asio_standalone)
  target_precompile_headers(orv_pch_lib PRIVATE ${ORV_PCH_STD} ${ORV_PCH_LIBS})
  orv_pch_host(orv_pch_test
    LIBS GTest::gtest GTest::gmock nlohmann_json::nlohmann_json fmt::fmt asio_standalone
    HEADERS ${ORV_PCH_STD} ${ORV_PCH_LIBS} <gtest/gtest.h> <gmock/gmock.h>)
  target_compile_options(orv_pch_test PRIVATE -fPIC)  # as orv_add_test's programs
endif()

# orv_use_pch(<target> <host>): the target reuses the host's precompiled header.
function(orv_use_pch target host)
  if(ORV_PCH_ENABLED)
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

# The targets of a folder and the folders below it.
function(_orv_folder_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _orv_folder_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets a target links, directly or through others.
function(_orv_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${t} ${property})
      foreach(lib ${libs})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(TARGET ${lib} AND NOT lib IN_LIST seen)
          get_target_property(aliased ${lib} ALIASED_TARGET)
          if(aliased)
            set(lib ${aliased})
          endif()
          list(APPEND seen ${lib})
          list(APPEND todo ${lib})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every library of the project, and every program that links GoogleTest, that has no header of
# its own reuses a host's: orv_pch_test where GoogleTest is linked, else orv_pch_lib. Targets that
# link no fmt (whose headers read FMT_SHARED) and the hosts keep none.
function(orv_precompile_all)
  if(NOT ORV_PCH_ENABLED)
    return()
  endif()
  _orv_folder_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(t ${targets})
    if(t MATCHES "^orv_pch_")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reused ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    _orv_link_closure(${t} closure)
    if(NOT "fmt::fmt" IN_LIST closure)
      continue()
    endif()
    # clang refuses a header precompiled with another default visibility (the provider's libraries
    # hide theirs); g++ takes it.
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    if(visibility STREQUAL "hidden" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      continue()
    endif()
    if("GTest::gtest" IN_LIST closure)
      target_compile_options(${t} PRIVATE -fPIC)
      target_precompile_headers(${t} REUSE_FROM orv_pch_test)
    elseif(NOT type STREQUAL "EXECUTABLE")
      target_precompile_headers(${t} REUSE_FROM orv_pch_lib)
    endif()
  endforeach()
endfunction()
