/*
 * Runs a callable on its own thread in one of two ways: over pthreads, where the stack size can be
 * set, or over std::thread, which ignores it. Both keep the thread's state on the heap behind
 * running_, so moving a WorkerThread leaves it at the address the new thread was given. The
 * destructor joins, so an owner going out of scope waits for the body to end.
 */
#include "host/core/worker_thread.h"

#include <system_error>
#include <thread>

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
#define KELP_CHOSEN_STACK 1
#include <pthread.h>
#endif

namespace host {

#ifdef KELP_CHOSEN_STACK

struct WorkerThread::Running {
  std::function<void()> body;
  pthread_t thread{};
  bool joinable = false;
};

namespace {

void* runBody(void* running) {
  static_cast<WorkerThread::Running*>(running)->body();
  return nullptr;
}

}  // namespace

WorkerThread::WorkerThread(std::function<void()> body, std::size_t stackBytes)
    : running_(std::make_unique<Running>()) {
  running_->body = std::move(body);
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    pthread_attr_setstacksize(&attributes, stackBytes);
    error = pthread_create(&running_->thread, &attributes, &runBody, running_.get());
    pthread_attr_destroy(&attributes);
  }
  if (error != 0) throw std::system_error(error, std::generic_category(), "a thread could not be started");
  running_->joinable = true;
}

void WorkerThread::join() {
  // A moved-from object has no running_, and the destructor's join after an explicit one finds
  // joinable false.
  if (!running_ || !running_->joinable) return;
  pthread_join(running_->thread, nullptr);
  running_->joinable = false;
}

#else

struct WorkerThread::Running {
  std::thread thread;
};

WorkerThread::WorkerThread(std::function<void()> body, std::size_t) : running_(std::make_unique<Running>()) {
  running_->thread = std::thread(std::move(body));
}

void WorkerThread::join() {
  if (running_ && running_->thread.joinable()) running_->thread.join();
}

#endif

WorkerThread::WorkerThread(WorkerThread&&) noexcept = default;

WorkerThread::~WorkerThread() { join(); }

}  // namespace host
