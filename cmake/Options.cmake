# One options target that every target links.
add_library(orv_options INTERFACE)
target_compile_features(orv_options INTERFACE cxx_std_20)
target_compile_options(orv_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(ORV_WERROR)
  # g++ 12 reports false maybe-uninitialized, restrict and array-bounds warnings inside the standard
  # library when optimising (array-bounds in std::string copies, at -O1 or with a precompiled header).
  target_compile_options(orv_options INTERFACE -Werror -Wno-error=maybe-uninitialized -Wno-error=restrict
                                               -Wno-error=array-bounds)
endif()
# Asio decides on aligned_alloc by a libstdc++ macro that is only defined once a standard header
# has been read, so translation units could disagree (malloc in one, operator delete in the other):
# one choice for all.
target_compile_definitions(orv_options INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC)
if(ORV_SANITIZE)
  target_compile_options(orv_options INTERFACE -fsanitize=${ORV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orv_options INTERFACE -fsanitize=${ORV_SANITIZE})
endif()
find_package(Threads REQUIRED)
target_link_libraries(orv_options INTERFACE Threads::Threads)
