// The road test runs from a private folder beside its own copy of libTessaloy.so.
#include <gtest/gtest.h>

#include "TessaloyHost.h"

int main(int argc, char** argv) {
  return RunHosted(argc, argv, ORV_TESSALOY_LIBRARY, [](int c, char** v) {
    testing::InitGoogleTest(&c, v);
    return RUN_ALL_TESTS();
  });
}
