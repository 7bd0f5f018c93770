#pragma once

namespace trawlex::cli {

// Prepares this short-lived process's heap for few page faults: one arena for
// every thread, kept whole until exit, and backed by huge pages where the
// kernel allows them. Call first thing in main, before any thread starts.
void tune_process_heap();

}  // namespace trawlex::cli
