#include "app/thread_pool.hpp"

#include <stdexcept>
#include <utility>

#include "common/diagnostics.hpp"

namespace corvana::app {

ThreadPool::ThreadPool(std::size_t threads, bool grow) : grow_(grow) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < threads; ++i) start_thread();
}

ThreadPool::~ThreadPool() { stop_and_join(); }

void ThreadPool::start_thread() { threads_.emplace_back([this] { run(); }); }

void ThreadPool::post(Job job) {
  std::lock_guard lock(mutex_);
  if (stopping_) throw std::logic_error("线程池已停止");
  // A waiting thread takes exactly one job; a job beyond them gets a thread of its own.
  if (grow_ && jobs_.size() >= idle_) start_thread();
  jobs_.push_back(std::move(job));
  wake_.notify_one();
}

void ThreadPool::stop_and_join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  // Threads are only started under the lock by post, which refuses once stopping, so the list is
  // complete now.
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

void ThreadPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (jobs_.empty() && !stopping_) {
      ++idle_;
      wake_.wait(lock);
      --idle_;
    }
    if (jobs_.empty()) return;  // stopping, and everything posted has run
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // Jobs answer their own failures; one that still throws must not end the thread.
      common::write_diagnostic("后台任务异常终止");
    }
    job = nullptr;  // what the job captured goes before the next wait
    lock.lock();
  }
}

}  // namespace corvana::app
