// orv-keys: creates keys.ini with fresh values, or adds the keys an existing one lacks.
#include <cstdio>
#include <cstring>

#include "base/KeyStore.h"

int main(int argc, char** argv) {
  // An option is never taken for a path: "--help" would become a keys file of that name.
  if (argc != 2 || argv[1][0] == '-') {
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    std::fprintf(help ? stdout : stderr, "usage: orv-keys PATH/keys.ini\n");
    return help ? 0 : 2;
  }
  if (!WriteKeysFile(argv[1])) {
    std::fprintf(stderr, "orv-keys: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
