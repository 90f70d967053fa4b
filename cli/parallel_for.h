// Spreading independent pieces of work over worker threads.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace lumigrab::cli {

// Calls work(i) once for every i in `order`, taken in that order by up to `workers` threads
// (the calling thread among them). Returns when all are done. `work` must not throw.
void parallelFor(std::span<const std::size_t> order, int workers, const std::function<void(std::size_t)>& work);

}  // namespace lumigrab::cli
