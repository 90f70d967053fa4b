/*
 * Threads take the next index from a shared atomic counter until order runs out; the helper
 * jthreads join when the vector leaves scope.
 */
#include "parallel_for.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace lumigrab::cli {

void parallelFor(std::span<const std::size_t> order, int workers, const std::function<void(std::size_t)>& work)
{
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t k = next++; k < order.size(); k = next++) work(order[k]);
    };
    // Example: 4 workers over 10 items start 3 helpers; 0 or fewer means the caller alone.
    const auto helpers = static_cast<std::size_t>(std::max(workers, 1) - 1);
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < std::min(helpers, order.size()); ++t) threads.emplace_back(drain);
    drain();
}

}  // namespace lumigrab::cli
