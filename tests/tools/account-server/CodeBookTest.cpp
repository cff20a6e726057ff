// Verification codes: who may use one, how many guesses it allows, when it ends.

#include <gtest/gtest.h>

#include <string>

#include "tools/account-server/CodeBook.h"

namespace tessarin::accountserver {
namespace {

using Verdict = CodeBook::Verdict;
using namespace std::chrono_literals;

constexpr auto kLifetime = 300s;
const CodeBook::Clock::time_point kStart{1000s};

// A code that is not the one given.
Text Other(const Text& code) {
    return code == "000000" ? "000001" : "000000";
}

TEST(CodeBookTest, AnswersOnlyTheAskingConnectionForItsAddress) {
    CodeBook book(kLifetime);
    const std::optional<Text> code = book.Issue("a@b.c", 1, kStart);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 6u);
    EXPECT_EQ(code->find_first_not_of("0123456789"), Text::npos);

    // Another connection gets "wrong" for the right code, however often, and spends nothing.
    for (int i = 0; i < 2 * CodeBook::kMaxWrongTries; ++i)
        EXPECT_EQ(book.Check("a@b.c", 2, *code, kStart), Verdict::kWrong);
    EXPECT_EQ(book.Check("x@b.c", 1, *code, kStart), Verdict::kWrong);
    EXPECT_EQ(book.Check("a@b.c", 1, *code + "0", kStart), Verdict::kWrong);
    EXPECT_EQ(book.Check("a@b.c", 1, *code, kStart + kLifetime - 1s), Verdict::kAccepted);

    // Once used, the connection may ask again.
    book.Remove("a@b.c");
    EXPECT_TRUE(book.Issue("d@b.c", 1, kStart));
}

TEST(CodeBookTest, WrongGuessesSpendTheCodeAndBlockItsAddressForItsLifetime) {
    CodeBook book(kLifetime);
    const Text code = book.Issue("a@b.c", 1, kStart).value();
    for (int i = 0; i < CodeBook::kMaxWrongTries; ++i)
        EXPECT_EQ(book.Check("a@b.c", 1, Other(code), kStart), Verdict::kWrong) << i;
    EXPECT_EQ(book.Check("a@b.c", 1, code, kStart), Verdict::kWrong);

    // Neither a new connection for the address nor the same connection for another address
    // gets a code while the spent one lives.
    EXPECT_FALSE(book.Issue("a@b.c", 1, kStart + 1s));
    EXPECT_FALSE(book.Issue("a@b.c", 3, kStart + 1s));
    EXPECT_FALSE(book.Issue("e@b.c", 1, kStart + 1s));
    EXPECT_TRUE(book.Issue("e@b.c", 3, kStart + 1s));

    const Text fresh = book.Issue("a@b.c", 4, kStart + kLifetime).value();
    EXPECT_EQ(book.Check("a@b.c", 1, code, kStart + kLifetime), Verdict::kWrong);
    EXPECT_EQ(book.Check("a@b.c", 4, fresh, kStart + kLifetime), Verdict::kAccepted);
}

TEST(CodeBookTest, TellsTheAskerOnceThatItsCodeEnded) {
    CodeBook book(kLifetime);
    const Text code = book.Issue("a@b.c", 1, kStart).value();
    const auto late = kStart + kLifetime;
    EXPECT_EQ(book.Check("a@b.c", 2, code, late), Verdict::kWrong);
    EXPECT_EQ(book.Check("a@b.c", 1, Other(code), late), Verdict::kExpired);
    EXPECT_EQ(book.Check("a@b.c", 1, code, late), Verdict::kWrong);
    EXPECT_TRUE(book.Issue("a@b.c", 1, late));
}

TEST(CodeBookTest, HoldsABoundedNumberOfLiveCodes) {
    CodeBook book(kLifetime);
    for (std::uint64_t asker = 1; asker <= CodeBook::kMaxCodes; ++asker)
        ASSERT_TRUE(book.Issue(std::to_string(asker) + "@b.c", asker, kStart)) << asker;
    EXPECT_FALSE(book.Issue("full@b.c", 0, kStart + kLifetime - 1s));
    // Ended codes make room.
    EXPECT_TRUE(book.Issue("full@b.c", 0, kStart + kLifetime));
}

}  // namespace
}  // namespace tessarin::accountserver
