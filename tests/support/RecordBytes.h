#pragma once
// The bytes a record writer puts into a stream: heads of binary frames, presence records.
#include <functional>
#include <string>

class TSharedMemory;

/// What Write puts into a fresh stream.
std::string RecordBytes(const std::function<void(TSharedMemory&)>& Write);
