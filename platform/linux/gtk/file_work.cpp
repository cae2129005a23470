/*
 * Runs the jobs on one exclusive GLib thread pool made on first use. run_file_work() boxes each
 * job on the heap, and run_job() takes ownership of it on a pool thread and runs it.
 */
#include "platform/linux/gtk/file_work.hpp"

#include <glib.h>

#include <memory>
#include <string>

#include "core/base/fatal.hpp"
#include "platform/os.hpp"

namespace tavex::platform::gtk {
namespace {

using Job = std::move_only_function<void()>;

void run_job(gpointer data, gpointer) {
  // This is per thread, so each pool thread is named on its first job only.
  thread_local bool named = false;
  if (!named) {
    name_this_thread("file work");
    named = true;
  }
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  (*job)();
}

GThreadPool* file_work_pool() {
  // The pool is a function-local static, so it is made once even when first calls race.
  static GThreadPool* const pool = [] {
    GError* error = nullptr;
    GThreadPool* made = g_thread_pool_new(run_job, nullptr, kFileWorkThreads, TRUE, &error);
    if (made == nullptr) fatal(std::string("file work threads: ") + (error ? error->message : "not started"));
    return made;
  }();
  return pool;
}

}  // namespace

void run_file_work(std::move_only_function<void()> job) {
  // An exclusive pool made its threads up front: a push cannot fail to start one.
  g_thread_pool_push(file_work_pool(), new Job(std::move(job)), nullptr);
}

}  // namespace tavex::platform::gtk
