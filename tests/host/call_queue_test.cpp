/*
 * Posts batches of jobs to a CallQueue and checks that they run singly, in the order posted. The
 * first case uses plain counters; the second puts a Bridge and an Api behind the queue and sends
 * five saves without waiting for replies. Each queue lives in an inner scope, so its destructor
 * has run the remaining jobs before the results are read.
 */
#include "bridge.hpp"
#include "call_queue.hpp"
#include "json_text.hpp"
#include "storage.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace orvenda;

TEST(CallQueue, RunsJobsOneAtATimeInTheOrderPosted) {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        CallQueue queue;
        for (int i = 0; i < 50; ++i)
            queue.post([&, i] {
                // fetch_add gives the count before the increment, so anything but 0 means another
                // job is still between its two counter updates.
                if (running.fetch_add(1) != 0) overlapped = true;
                // Jobs 0, 10, 20 and so on are slow, which gives a later job time to overtake them
                // if two could run together.
                if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                order.push_back(i);
                running.fetch_sub(1);
            });
        queue.drain();
        EXPECT_EQ(order.size(), 50u);
        queue.post([&] { order.push_back(50); });
    }  // the destructor runs what is left
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(overlapped);
}

namespace {
class QueuedCalls : public orvenda::test_support::TempHome {};
}  // namespace

// Saves sent faster than they are written: each is answered in the order sent,
// and the last one sent is the one on disk.
TEST_F(QueuedCalls, SavesSentWithoutWaitingAreAnsweredAndWrittenInOrder) {
    const std::string token = new_bridge_token();
    Api api;
    Bridge bridge(api, token);
    std::vector<nlohmann::json> replies;
    std::mutex replies_mutex;
    {
        CallQueue queue;
        for (int n = 1; n <= 5; ++n) {
            nlohmann::json notes = nlohmann::json::array();
            for (int i = 0; i < n; ++i) notes.push_back({{"title", "note " + std::to_string(i)}});
            // The inner list starts with a plain string, not a pair, so "params" becomes an array:
            // the PIN "1", then the document.
            const nlohmann::json message = {{"token", token}, {"id", n}, {"method", "saveStore"},
                                            {"params", {"1", {{"settings", nlohmann::json::object()}, {"notes", notes}}}}};
            // The text is made at posting time and owned by the job, because message is gone once
            // this round of the loop ends.
            queue.post([&, text = message.dump()] {
                ::testing::internal::CaptureStdout();
                const Handled handled = bridge.handle(text);
                ::testing::internal::GetCapturedStdout();
                std::lock_guard lock(replies_mutex);
                replies.push_back(nlohmann::json::parse(handled.reply.value()));
            });
        }
    }
    ASSERT_EQ(replies.size(), 5u);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(replies[static_cast<std::size_t>(n - 1)]["id"], n);
        EXPECT_EQ(replies[static_cast<std::size_t>(n - 1)]["result"], nlohmann::json({{"success", true}}));
    }
    // Save n carries n notes, so a count of 5 shows that the fifth save was written last.
    EXPECT_EQ(load_encrypted_store("1").notes_count, 5u);
}
