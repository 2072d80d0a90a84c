// The run-log and data-file paths, made from the program's own full path,
// beside the program or in a folder of the user's (NDS_ARCHIVE_DIR).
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

// The run log in folder: the program's file name (what follows the path's
// last separator, the whole path when it has none) by the run log's rule, so
// the file is named as beside the program (a '.' in a directory name cuts
// nothing here), joined to folder with the rules' separator unless folder
// ends in one (DOS: or in ':'). Under DOS rules nullopt when the file name
// holds no '.'. An empty folder gives the bare name.
std::optional<std::string> MakeRunLogPathIn(std::string_view folder, std::string_view programPath,
                                            PathRules rules);

// SCHEMA.DAT in folder, joined as MakeRunLogPathIn joins.
std::string MakeDataFilePathIn(std::string_view folder, PathRules rules);
