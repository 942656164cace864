// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/cancel.h"

#include <dlfcn.h>
#include <pappl/pappl.h>

#include <condition_variable>
#include <mutex>

#include "printer_app/pappl/job_gate.h"
#include "printer_app/symbol_binding.h"

namespace quarndel::printer_app {

namespace {

using JobCancel = void (*)(pappl_job_t*);
using PrinterCancel = void (*)(pappl_printer_t*);

// RTLD_NEXT skips this program's own papplJobCancel and finds libpappl's; calling it by name from
// the definition below would recurse. The static keeps the first lookup's result, even a null one.
JobCancel pappl_job_cancel() {
  static const JobCancel next = reinterpret_cast<JobCancel>(dlsym(RTLD_NEXT, "papplJobCancel"));
  return next;
}

PrinterCancel pappl_printer_cancel() {
  static const PrinterCancel next =
      reinterpret_cast<PrinterCancel>(dlsym(RTLD_NEXT, "papplPrinterCancelAllJobs"));
  return next;
}

// Holds the gate's choice off for a cancel of the printer's jobs, once the job it has chosen
// is processing.
class CancelTurn {
 public:
  explicit CancelTurn(pappl_printer_t* printer) : gate_(printer_gate(printer)) {
    // Held across the wait, so that the gate cannot choose another job between starting reaching 0
    // and the count going up. The chosen job reports through start alone, which the wait releases.
    const std::lock_guard<std::mutex> choosing(gate_.choice);
    std::unique_lock<std::mutex> starting(gate_.start);
    gate_.started.wait(starting, [this] { return gate_.starting == 0; });
    // A count, not a flag, because cancels may overlap: with two under way it is 2, and the gate
    // waits until both destructors have brought it to 0.
    ++gate_.cancelling;
  }
  ~CancelTurn() {
    {
      // Lowered under choice so that a gate thread cannot miss the notification between testing
      // the count and going to sleep.
      const std::lock_guard<std::mutex> choosing(gate_.choice);
      --gate_.cancelling;
    }
    gate_.cancels_done.notify_all();
  }
  CancelTurn(const CancelTurn&) = delete;
  CancelTurn& operator=(const CancelTurn&) = delete;

 private:
  PrinterGate& gate_;
};

bool bound_here(const char* symbol, const void* definition) {
  const SymbolBinding binding = find_symbol_binding("libpappl.so", symbol, definition);
  // Calls through a PLT slot are enough; without them, some table entry must lead here and none
  // elsewhere.
  return (binding.calls > 0 || (binding.to_expected > 0 && binding.elsewhere == 0)) &&
         dlsym(RTLD_DEFAULT, symbol) == definition;
}

}  // namespace

std::string check_cancels() {
  if (!pappl_job_cancel() || !pappl_printer_cancel())
    return "libpappl has no papplJobCancel or papplPrinterCancelAllJobs";
  if (!bound_here("papplJobCancel", reinterpret_cast<const void*>(&papplJobCancel)) ||
      !bound_here("papplPrinterCancelAllJobs", reinterpret_cast<const void*>(&papplPrinterCancelAllJobs))) {
    return "libpappl cancels jobs at its own papplJobCancel and papplPrinterCancelAllJobs, not through the "
           "job gate";
  }
  return {};
}

}  // namespace quarndel::printer_app

extern "C" void papplJobCancel(pappl_job_t* job) {
  using namespace quarndel::printer_app;
  const JobCancel next = pappl_job_cancel();
  if (!next || !job) return;
  // Lives until next returns, so the gate chooses nothing during libpappl's cancel.
  const CancelTurn turn(papplJobGetPrinter(job));
  next(job);
}

extern "C" void papplPrinterCancelAllJobs(pappl_printer_t* printer) {
  using namespace quarndel::printer_app;
  const PrinterCancel next = pappl_printer_cancel();
  if (!next || !printer) return;
  const CancelTurn turn(printer);
  next(printer);
}
