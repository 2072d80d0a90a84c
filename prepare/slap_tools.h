// Debian's slapcat, slapadd and slaptest, run by argument vector (never
// through a shell), each with its output kept in a log file; and the
// folders prepare works in.
#pragma once

#include <string>
#include <vector>

namespace nds::prepare {

// Runs tool (found on PATH, else in /usr/sbin) with args, its standard output
// and error into log; true when it exits 0, else false with *said (the last
// line it wrote, or why it did not run).
bool RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& log,
             std::string* said);

// A new private folder under TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes the folder from template (a path ending in XXXXXX); false with *error.
  bool Make(const std::string& pattern, std::string* error);
  // Keeps the folder when the object goes (it has been put in place).
  void Keep() { path_.clear(); }
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The template of a scratch folder under TMPDIR (or /tmp).
std::string ScratchPattern();

// Puts the configuration folder fresh in the place of conf, keeping conf as
// conf.before-nds, with conf's owner and mode; false with *error, conf then
// where it was.
bool SwapIn(const std::string& conf, const std::string& fresh, std::string* error);

bool WriteTextFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace nds::prepare
