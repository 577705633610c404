// The percentage both writers report.
#pragma once

#include <cstddef>

namespace zip_service {

// Whole percentage of done out of total (at least 1): the quotient is taken
// in double precision before the scaling, then truncated.
int progress_percent(std::size_t done, std::size_t total);

} // namespace zip_service
