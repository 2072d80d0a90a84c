/*
 * Builds the text of status and failure lines and hands them to the run's LineSink. RunContext
 * collects the client's notices before it calls the sink, so LineSink::CallFailure gets them as a
 * ready list.
 */
#include "common/run_context.h"

#include "common/printable.h"

void LineSink::CallFailure(std::string_view callName, int status,
                           const std::vector<std::string>& reasons) {
  // Only this line goes through FailureLine; the reasons use Line, so a sink that overrides
  // FailureLine can tell them apart.
  FailureLine(CallFailureLine(callName, status));
  for (const std::string& reason : reasons) Line(reason);
}

void RunContext::CallFailure(std::string_view callName, int status) const {
  lines->CallFailure(callName, status, TakeNotices());
}

void RunContext::Notices() const {
  for (const std::string& notice : TakeNotices()) lines->Line(notice);
}

std::string CallFailureLine(std::string_view callName, int status) {
  std::string line(callName);
  line += "() = <";
  line += std::to_string(status);
  line += '>';
  return line;
}

std::vector<std::string> TakeNotices() {
  std::vector<std::string> notices;
  std::string notice;
  while (NdsNextNotice(&notice)) notices.push_back(notice);
  return notices;
}

std::string NameLine(std::string_view prefix, std::string_view name, std::string_view suffix) {
  std::string line;
  // The 2 is for the brackets; escaped names can still outgrow this.
  line.reserve(prefix.size() + name.size() + suffix.size() + 2);
  line += prefix;
  line += '<';
  // A name without control bytes is appended directly, sparing PrintableText's temporary copy.
  if (HasControlByte(name)) {
    line += PrintableText(name);
  } else {
    line += name;
  }
  line += '>';
  line += suffix;
  return line;
}

std::string UnableToWriteLine(std::string_view path, int error) {
  return "Unable to write <" + std::string(path) + ">; errno = <" + std::to_string(error) + ">";
}
