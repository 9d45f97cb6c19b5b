// The threads of the command runtime: a fixed set draining one queue in order, or a pool that
// grows a thread whenever a job would otherwise wait.
//
// A fixed pool of one thread is the command thread (jobs run one at a time, in the order they
// were posted); a fixed pool of a few threads runs the long commands' preparation. The growing
// pool runs the bodies that may take minutes: a job never waits for another job to end, so a slow
// search never delays a merge. Threads that have nothing to do wait; none is ever ended early.
// stop_and_join runs every job posted before it and then joins the threads; a post after it
// throws std::logic_error.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvana::app {

class ThreadPool {
 public:
  using Job = std::move_only_function<void()>;

  // `threads` started at once; `grow`: a new thread whenever a posted job finds none idle.
  ThreadPool(std::size_t threads, bool grow);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  void post(Job job);
  void stop_and_join();

 private:
  void start_thread();  // mutex_ held
  void run();

  const bool grow_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;             // posted, not yet taken
  std::size_t idle_ = 0;             // threads waiting for a job
  bool stopping_ = false;            // no more posts; threads end once jobs_ is empty
  std::vector<std::thread> threads_;
};

}  // namespace corvana::app
