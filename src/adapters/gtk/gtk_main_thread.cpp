/*
 * Queues jobs on GLib's default main context, as idle sources or timeouts, until stop is called; a
 * job is moved to the heap, run once and freed by its source.
 */
#include "adapters/gtk/gtk_main_thread.h"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace kestrova::gtk {

namespace {

gboolean run_job(gpointer data) {
  auto* job = static_cast<std::function<void()>*>(data);
  try {
    (*job)();
  } catch (...) {
    // Nothing may escape into GLib.
  }
  return G_SOURCE_REMOVE;
}

// GLib calls this whenever the source goes away, so a job removed before it ran is freed too.
void free_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool GtkMainThread::post(std::function<void()> job) {
  if (!running_.load()) return false;
  auto* boxed = new std::function<void()>(std::move(job));
  // The default priority outranks GTK's redraws, so jobs do not wait behind them.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, boxed, free_job);
  return true;
}

bool GtkMainThread::post_after(std::chrono::milliseconds delay, std::function<void()> job) {
  if (!running_.load()) return false;
  // A delay of -5 becomes 0, and one beyond the range of guint is cut to its maximum, where the
  // cast alone would wrap around.
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, std::numeric_limits<guint>::max());
  auto* boxed = new std::function<void()>(std::move(job));
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), run_job, boxed, free_job);
  return true;
}

}  // namespace kestrova::gtk
