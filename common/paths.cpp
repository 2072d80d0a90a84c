/*
 * Works on the path text alone and never asks the file system. MakeRunLogPath sends the program
 * path to one of two cutters, picked by the rules, while the data-file path needs just the last
 * separator. The folder variants take the other route: MakeRunLogPathIn strips the directory
 * before cutting, and InFolder then does the joining for both files.
 */
#include "common/paths.h"

namespace {

constexpr std::string_view kRunLogExtension = ".LOG";
constexpr std::string_view kDataFileName = "SCHEMA.DAT";

// Upper-cases the letters a to z from `from` on; every other byte stays.
void UpperCaseFrom(std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
}

std::optional<std::string> DosRunLogPath(std::string_view programPath) {
  // The search covers directories too: C:\NW.41\SCHREST.EXE is cut at index 5 and gives C:\NW.LOG.
  const std::size_t dot = programPath.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string path(programPath.substr(0, dot));
  path += kRunLogExtension;
  UpperCaseFrom(path, 0);
  return path;
}

std::string PosixRunLogPath(std::string_view programPath) {
  const std::size_t slash = programPath.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  // Starting at nameStart skips dots in directories: /opt/bin/schrest.v2.bin has its name at 9 and
  // its first dot at 16, so /opt/bin/schrest remains.
  const std::size_t dot = programPath.find('.', nameStart);
  std::string path(programPath.substr(0, dot));  // npos keeps the whole path
  path += kRunLogExtension;
  // nameStart still fits the new string, because the cut never falls before it and the directory
  // part is unchanged.
  UpperCaseFrom(path, nameStart);
  return path;
}

std::size_t LastSeparator(std::string_view programPath, PathRules rules) {
  if (rules == PathRules::kPosix) return programPath.rfind('/');
  const std::size_t backslash = programPath.rfind('\\');
  if (backslash != std::string_view::npos) return backslash;
  // Reached only without a backslash: A:SCHREST.EXE yields 1, the drive's colon.
  return programPath.rfind(':');
}

// The program's file name: what follows its last separator.
std::string_view FileNameOf(std::string_view programPath, PathRules rules) {
  const std::size_t separator = LastSeparator(programPath, rules);
  return separator == std::string_view::npos ? programPath : programPath.substr(separator + 1);
}

char SeparatorOf(PathRules rules) { return rules == PathRules::kDos ? '\\' : '/'; }

// Whether a name may follow folder as it stands: it is empty or ends in a separator.
bool EndsInSeparator(std::string_view folder, PathRules rules) {
  if (folder.empty() || folder.back() == SeparatorOf(rules)) return true;
  // D: followed by a name is relative to that drive's current directory; an added backslash would
  // move the file to the root.
  return rules == PathRules::kDos && folder.back() == ':';
}

// name in folder, with one separator between them.
std::string InFolder(std::string_view folder, std::string_view name, PathRules rules) {
  std::string path(folder);
  if (!EndsInSeparator(folder, rules)) path += SeparatorOf(rules);
  path += name;
  return path;
}

}  // namespace

std::optional<std::string> MakeRunLogPath(std::string_view programPath, PathRules rules) {
  if (rules == PathRules::kDos) return DosRunLogPath(programPath);
  return PosixRunLogPath(programPath);
}

std::optional<std::string> MakeDataFilePath(std::string_view programPath, PathRules rules) {
  const std::size_t separator = LastSeparator(programPath, rules);
  if (separator == std::string_view::npos) return std::nullopt;
  // The separator is kept, so /scharch leaves / and A:SCHREST.EXE leaves A: for the name to
  // follow.
  std::string path(programPath.substr(0, separator + 1));
  path += kDataFileName;
  return path;
}

std::optional<std::string> MakeRunLogPathIn(std::string_view folder, std::string_view programPath,
                                            PathRules rules) {
  // Dropping the directory first makes C:\NW.41\SCHREST.EXE give SCHREST.LOG here, not NW.LOG.
  const std::optional<std::string> name = MakeRunLogPath(FileNameOf(programPath, rules), rules);
  if (!name) return std::nullopt;
  return InFolder(folder, *name, rules);
}

std::string MakeDataFilePathIn(std::string_view folder, PathRules rules) {
  return InFolder(folder, kDataFileName, rules);
}
