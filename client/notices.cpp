/*
 * Keeps one process-wide, first-in first-out queue of operator lines, escaped as they are queued
 * and removed as they are taken.
 */
#include "client/notices.h"

#include <deque>

#include "common/printable.h"

namespace nds {
namespace {

std::deque<std::string>& Queue() {
  static std::deque<std::string> queue;
  return queue;
}

}  // namespace

void AddNotice(std::string line) { Queue().push_back(PrintableText(line)); }

bool TakeNotice(std::string* line) {
  std::deque<std::string>& queue = Queue();
  if (queue.empty()) return false;
  *line = std::move(queue.front());
  queue.pop_front();
  return true;
}

}  // namespace nds

// A null line takes nothing off the queue.
bool NdsNextNotice(std::string* line) { return line != nullptr && nds::TakeNotice(line); }
