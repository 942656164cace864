// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/shutdown.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

#include "printer_app/app_state.h"
#include "printer_app/pappl/state_file.h"

namespace quarndel::printer_app {

namespace {

// How long a job that prints gets to end after SIGTERM.
constexpr int STOP_SECONDS = 5;

void count_jobs(pappl_job_t* job, void* data) {
  int* counts = static_cast<int*>(data);
  ++counts[0];
  if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) ++counts[1];
}

void count_printer_jobs(pappl_printer_t* printer, void* data) {
  papplPrinterIterateActiveJobs(printer, count_jobs, data, 1, 0);
}

// Active jobs, and those of them that print.
std::pair<int, int> active_jobs(pappl_system_t* system) {
  int counts[2] = {0, 0};
  papplSystemIteratePrinters(system, count_printer_jobs, counts);
  return {counts[0], counts[1]};
}

// PAPPL's loop sees a shutdown request only when its poll ends, at its next timer (up to two
// seconds here); a signal of no other use, sent to the thread that runs the loop, ends the
// poll at once.
constexpr int WAKE_SIGNAL = SIGUSR1;

void stop_service(App& app, pthread_t loop_thread) {
  app.stopping = true;
  pappl_system_t* system = app.system;
  if (!system) _exit(0);
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping: the job that prints ends here.");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(STOP_SECONDS);
  while (active_jobs(system).second > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (active_jobs(system).first == 0) {
    // Nothing waits: PAPPL's own shutdown ends its loop.
    if (!app.state_file.empty() && app.state_changed) save_state(system, app);
    papplSystemShutdown(system);
    pthread_kill(loop_thread, WAKE_SIGNAL);
    return;
  }
  // Pending jobs stay for the next start, which PAPPL's shutdown would wait for.
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Shutting down with jobs pending.");
  if (!app.state_file.empty()) save_state(system, app);
  _exit(0);
}

}  // namespace

void stop_on_signals(App& app) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  struct sigaction wake {};
  wake.sa_handler = [](int) {};
  sigemptyset(&wake.sa_mask);
  sigaction(WAKE_SIGNAL, &wake, nullptr);
  const pthread_t loop_thread = pthread_self();
  std::thread([&app, signals, loop_thread] {
    int signal = 0;
    if (sigwait(&signals, &signal) == 0) stop_service(app, loop_thread);
  }).detach();
}

}  // namespace quarndel::printer_app
