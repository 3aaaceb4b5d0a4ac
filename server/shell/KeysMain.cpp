// orv-keys: creates keys.ini with fresh values, or adds the keys an existing one lacks.
#include <cstdio>

#include "base/KeyStore.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orv-keys PATH/keys.ini\n");
    return 2;
  }
  if (!WriteKeysFile(argv[1])) {
    std::fprintf(stderr, "orv-keys: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
