#pragma once
// Upper-case hex MD5 digests.
#include <cstddef>
#include <string>
#include <string_view>

class TSharedMemory;

std::string MD5String(std::string_view Text);
/// Of the whole file opened read-only; empty when missing; throws when it cannot be read.
std::string MD5File(const std::string& FileName);
/// Of the whole stream from position 0; the position is restored.
std::string MD5Stream(TSharedMemory& Stream);
std::string MD5Buffer(const void* Data, size_t Length);
/// Whether a secret the peer sent (ticket, digest, key answer) equals the expected one; the
/// length is no secret, the bytes are compared in constant time.
bool SameSecret(std::string_view Expected, std::string_view Given);
