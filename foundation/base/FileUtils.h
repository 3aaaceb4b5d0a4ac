#pragma once
// File helpers; '/' separators.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Append: bytes added without BOM (file created when missing); else rewritten as BOM + bytes.
bool SaveTextFileUtf8(const std::string& FileName, std::string_view Text, bool Append);
/// Whole file as UTF-8, leading BOM skipped; empty when missing.
std::string LoadTextFileUtf8(const std::string& FileName);
/// Replaces FileName by Bytes as a whole: written to a temporary file beside it, flushed to
/// disk (fsync), renamed over FileName, and the folder flushed, so a crash leaves the old
/// file or the new one, never a part. Mode: the new file's permissions. False when any step
/// fails (FileName then is as it was; the temporary file is removed).
bool WriteWholeFile(const std::string& FileName, std::string_view Bytes, unsigned Mode = 0644);
/// Whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> LoadFileBytes(const std::string& FileName);
int64_t FileSizeOf(const std::string& FileName);
int64_t FileHandleSize(int Handle);
bool OpenFileForRead(const std::string& FileName, int& Handle);
void CloseFileHandle(int Handle);
void DeleteDirectory(const std::string& Folder);
int64_t DirectorySize(const std::string& Folder);
/// The folder of the running program (of /proc/self/exe), with a trailing '/'.
std::string ProgramFolder();
/// The running program's file name without folder and extension.
std::string ProgramName();
/// folder joined with name when name is a plain name (no '/', '\', NUL, "..", empty); else nullopt.
std::optional<std::string> JoinPlainName(const std::string& folder, std::string_view name);
bool IsPlainName(std::string_view name);
/// folder joined with a relative path from outside, split at '\' and '/': empty and "."
/// segments are skipped (an empty path names folder itself), ".." goes back one segment but
/// never above folder; a segment holding ':' or NUL, or longer than 255 bytes, refuses. The
/// result, links resolved, must lie inside folder (links resolved). The joined path without a
/// trailing '/' (links not resolved), or nullopt.
std::optional<std::string> JoinRelativePath(const std::string& folder, std::string_view path);
/// Whether path, links resolved as far as it exists, is folder or lies inside it.
bool IsInsideFolder(const std::string& folder, const std::string& path);
