// The run-log and data-file paths, made from the program's own full path.
//
// Two rule sets: DOS rules ('\' separates directories, ':' ends a drive, the
// first '.' of the whole path starts the extension, the whole run-log path is
// upper-cased) and POSIX rules ('/' separates directories, the extension is
// sought in the file name only, only the file name is upper-cased). Paths of
// any length are held whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class PathRules { kDos, kPosix };

// The rules of the host the programs are built for.
#ifdef _WIN32
inline constexpr PathRules kHostPathRules = PathRules::kDos;
#else
inline constexpr PathRules kHostPathRules = PathRules::kPosix;
#endif

// The run log beside the program: the path cut at the extension's '.' with
// ".LOG" put in its place, then upper-cased (letters a to z only). Under DOS
// rules nullopt when the path holds no '.'; under POSIX rules a file name
// without a '.' gets ".LOG" appended, so there is always a result.
std::optional<std::string> MakeRunLogPath(std::string_view programPath, PathRules rules);

// SCHEMA.DAT in the program's directory: the path cut right behind its last
// separator (DOS: the last '\', else the last ':'; POSIX: the last '/'), then
// "SCHEMA.DAT". Not upper-cased. nullopt when the path holds no separator.
std::optional<std::string> MakeDataFilePath(std::string_view programPath, PathRules rules);
