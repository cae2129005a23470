#pragma once
// The body of one download thread: one HTTP exchange for one job, from the job's offset with a
// range request, the body written into the file at its position, progress to the manager's
// sink, the job's flags honoured between reads, and the clean-up that ends it.

#include <filesystem>
#include <memory>

#include "core/download/download.hpp"

namespace tavex::download {

// Runs the exchange to its end on the calling thread; everything it reports goes out as events.
// The folder is the one the location resolved to at start; it is not resolved again.
void run_worker(std::shared_ptr<DownloadManager> manager, DownloadJob job, std::filesystem::path folder,
                std::shared_ptr<RunningJob> flags);

}  // namespace tavex::download
