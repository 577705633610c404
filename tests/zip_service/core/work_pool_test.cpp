// Ordered work on the pool: results come back in the order given, and the
// work out at once stays within both its count and its weight.
#include "core/work_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zip_service::OrderedWork;
using zip_service::WorkPool;

TEST(OrderedWork, KeepsOrderWithinTheCountAndTheWeight)
{
    struct Case {
        std::size_t max_in_flight;
        std::size_t max_weight;
        std::vector<std::size_t> weights;
        std::size_t most_out; // the most pieces out right after a submit
    };
    const Case cases[] = {
        {3, 0, {5, 5, 5, 5, 5, 5}, 3}, // no weight limit: the count alone
        {100, 10, {4, 4, 4, 4, 4, 4}, 2}, // the weight holds before the count
        {100, 10, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 10},
        {100, 10, {1, 30, 1, 1}, 2}, // heavier than the limit: goes out alone
    };
    for (const Case& c : cases) {
        WorkPool pool(4);
        std::vector<int> done_order;
        std::size_t submitted = 0;
        std::size_t most_out = 0;
        {
            OrderedWork<int> work(pool, c.max_in_flight, c.max_weight);
            for (std::size_t i = 0; i < c.weights.size(); ++i) {
                work.submit([i] { return static_cast<int>(i); },
                            [&done_order](int& result) { done_order.push_back(result); }, c.weights[i]);
                ++submitted;
                most_out = std::max(most_out, submitted - done_order.size());
                if (c.weights[i] > c.max_weight && c.max_weight > 0)
                    EXPECT_EQ(submitted - done_order.size(), 1u) << "piece " << i;
            }
            work.complete_all();
        }
        std::vector<int> expected(c.weights.size());
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
        EXPECT_EQ(done_order, expected);
        EXPECT_EQ(most_out, c.most_out)
            << "at most " << c.max_in_flight << " pieces, weight " << c.max_weight;
    }
}

} // namespace
