/*
 * Computes a percentage by division, unclamped: 3 of 2 gives 150.
 */
#include "core/progress_percent.h"

namespace zip_service {

int progress_percent(std::size_t done, std::size_t total)
{
    // Keeps 0 of 0 from becoming NaN; it gives 0.
    if (total == 0) total = 1;
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

} // namespace zip_service
