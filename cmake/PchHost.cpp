// The host of a precompiled header (cmake/Precompiled.cmake): compiled like the targets that
// reuse it, it holds nothing of its own.
int main() { return 0; }
