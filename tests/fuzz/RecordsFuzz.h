#pragma once
// Entry point for fuzz harnesses over the record readers.
#include <cstddef>
#include <cstdint>

/// Runs every field and record reader over a copy of Data. Each record read is written
/// again and re-read; when that second write differs from the first, the function
/// aborts (a reader and its writer disagree). Any thread.
void ReadAllRecordsForFuzz(const uint8_t* Data, size_t Size);
