// Random sequences of change sets, whole saves and locks: the host's held
// document stays whole and equal to the page's (see change_sequences.hpp,
// which the fuzz target fuzz/changes_fuzz.cpp drives the same way).
#include "change_sequences.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace orvenda;
using orvenda::test_support::Choices;

namespace {

class ChangeSequences : public orvenda::test_support::TempHome {};

}  // namespace

TEST_F(ChangeSequences, KeepTheHeldDocumentWholeAndEqualToThePages) {
    orvenda::test_support::hold_documents_only();
    Api api;
    std::mt19937 random(22);
    ::testing::internal::CaptureStdout();  // a line for every save that fails, as they all do here
    std::string failure;
    int round = 0;
    for (; round < 600 && failure.empty(); ++round) {
        std::vector<std::uint8_t> bytes(100 + random() % 400);
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
        Choices choices(bytes.data(), bytes.size());
        failure = orvenda::test_support::run_change_sequence(api, choices);
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failure.empty()) << "round " << round << ": " << failure;
}
