#include "viewer/shell/single_consumer_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kv2 {
namespace {

TEST(single_consumer_queue, an_item_beyond_capacity_drops_the_oldest) {
    std::vector<int> dropped;
    single_consumer_queue<int> queue(10, [&](const int& item) { dropped.push_back(item); });
    for (int i = 0; i < 11; ++i) EXPECT_TRUE(queue.enqueue(int{i}));
    EXPECT_EQ(dropped, std::vector<int>{0});
    int item = -1;
    ASSERT_TRUE(queue.try_dequeue(&item));
    EXPECT_EQ(item, 1);
    EXPECT_EQ(queue.size(), 9u);
}

TEST(single_consumer_queue, timed_take_waits_for_a_producer_and_times_out) {
    single_consumer_queue<int> queue;
    int item = 0;
    EXPECT_FALSE(queue.dequeue(&item, 20));
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.enqueue(7);
    });
    EXPECT_TRUE(queue.dequeue(&item, 10'000));
    EXPECT_EQ(item, 7);
    producer.join();
}

TEST(single_consumer_queue, stop_refuses_items_and_wakes_the_waiter) {
    std::vector<int> dropped;
    single_consumer_queue<int> queue(10, [&](const int& item) { dropped.push_back(item); });
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.stop();
    });
    int item = 0;
    EXPECT_FALSE(queue.dequeue(&item, 100'000));
    stopper.join();
    EXPECT_FALSE(queue.enqueue(3));
    EXPECT_EQ(dropped, std::vector<int>{3});
}

TEST(single_consumer_queue, huge_timeouts_saturate) {
    single_consumer_queue<int> queue;
    queue.enqueue(1);
    int item = 0;
    EXPECT_TRUE(queue.dequeue(&item, ~0u));
}

}  // namespace
}  // namespace kv2
