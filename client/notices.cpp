/*
 * Keeps lines for the operator in one queue that the whole process shares, taken oldest first.
 * Both kinds go in through Add, which escapes and numbers them. A mark is the number the next line
 * will get, so withdrawing since mark 3 drops the queued reasons numbered 3 and up.
 */
#include "client/notices.h"

#include <deque>

#include "common/printable.h"

namespace nds {
namespace {

struct Notice {
  std::uint64_t number;  // in the order queued, from 0
  bool reason;
  std::string line;
};

struct Queue {
  std::deque<Notice> lines;
  std::uint64_t queued = 0;  // how many were ever queued
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

void Add(bool reason, const std::string& line) {
  Queue& queue = TheQueue();
  queue.lines.push_back({queue.queued++, reason, PrintableText(line)});
}

}  // namespace

void AddNotice(std::string line) { Add(false, line); }

void AddReason(std::string line) { Add(true, line); }

bool TakeNotice(std::string* line) {
  std::deque<Notice>& lines = TheQueue().lines;
  if (lines.empty()) return false;
  *line = std::move(lines.front().line);
  lines.pop_front();
  return true;
}

std::uint64_t NoticeMark() { return TheQueue().queued; }

void WithdrawReasonsSince(std::uint64_t mark) {
  Queue& queue = TheQueue();
  if (queue.queued == mark) return;  // nothing was queued since
  // Compares numbers, not positions, so lines taken from the front since the mark change nothing
  // here.
  std::erase_if(queue.lines,
                [mark](const Notice& notice) { return notice.reason && notice.number >= mark; });
}

}  // namespace nds

bool NdsNextNotice(std::string* line) { return line != nullptr && nds::TakeNotice(line); }
