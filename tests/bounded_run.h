// A run that must end by itself: a test waits for it at most a generous
// limit, and past that frees it and fails, rather than hang.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace e2e {

// Runs run on a thread and waits for it at most limit; past that the test
// fails and unstick (which must make run return, e.g. by letting a stopped
// server go on) is called before the thread is joined.
inline void BoundedRun(const std::function<void()>& run, std::chrono::seconds limit,
                       const std::function<void()>& unstick) {
  std::promise<void> ended;
  std::future<void> done = ended.get_future();
  std::jthread thread([&] {
    run();
    ended.set_value();
  });
  if (done.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the run did not end within " << limit.count() << " s";
    unstick();
  }
}

}  // namespace e2e
