// The framer over byte streams cut in every way TCP may cut them.

#include "platform/components/MessageFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarin {
namespace {

// The arrivals are fed in order to one framer; messages lists what must come out over all of them
// together.
struct FramingCase {
    const char* name;
    std::vector<std::string> arrivals;
    std::vector<std::string> messages;
};

std::vector<std::string> FeedAll(MessageFramer& framer, const std::vector<std::string>& arrivals) {
    // One vector serves all arrivals, so Feed has to append to it and leave earlier messages in
    // place.
    std::vector<std::string> messages;
    for (const std::string& arrival : arrivals)
        EXPECT_TRUE(framer.Feed(arrival, messages));
    return messages;
}

TEST(MessageFramer, CutsStreamsIntoObjects) {
    // In the split escape case the first arrival ends right after a backslash. The quote that
    // opens the second is therefore escaped, the brace after it is still text, and only the last
    // two bytes close the string and the object. The framer must carry its string and escape state
    // from one call to the next for this.
    const std::vector<FramingCase> cases = {
        {"one object", {R"({"a":"1"})"}, {R"({"a":"1"})"}},
        {"two objects in one arrival", {R"({"a":"1"}{"b":"2"})"}, {R"({"a":"1"})", R"({"b":"2"})"}},
        {"one object over three arrivals",
         {R"({"target")", R"(:"server","x":)", R"("y"})"},
         {R"({"target":"server","x":"y"})"}},
        {"object and a half, then the rest",
         {R"({"a":"1"}{"b":)", R"("2"})"},
         {R"({"a":"1"})", R"({"b":"2"})"}},
        {"split at every byte", {"{", "\"", "a", "\"", ":", "{", "}", "}"}, {R"({"a":{}})"}},
        {"garbage between and around objects",
         {"hello {\"a\":\"1\"} \r\n junk] {\"b\":\"2\"} tail"},
         {R"({"a":"1"})", R"({"b":"2"})"}},
        {"other JSON values are dropped", {R"(null [1,2] "text" 42 {"a":"1"})"}, {R"({"a":"1"})"}},
        {"stray closing braces outside", {R"(}}{"a":"1"}})"}, {R"({"a":"1"})"}},
        {"braces inside strings",
         {R"({"a":"}{ {{"})", R"({"b":"}"})"},
         {R"({"a":"}{ {{"})", R"({"b":"}"})"}},
        {"escaped quotes inside strings",
         {R"({"a":"say \"}\" now"})"},
         {R"({"a":"say \"}\" now"})"}},
        {"escaped backslash before a closing quote",
         {R"({"a":"\\"}{"b":"2"})"},
         {R"({"a":"\\"})", R"({"b":"2"})"}},
        {"escape split over arrivals", {R"({"a":"\)", R"("}"})"}, {R"({"a":"\"}"})"}},
        {"nested objects and arrays",
         {R"({"a":{"b":[{"c":"}"}]}})"},
         {R"({"a":{"b":[{"c":"}"}]}})"}},
        {"bytes beyond ASCII",
         {"{\"n\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}"},
         {"{\"n\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}"}},
        {"nothing but garbage", {"abc", " \n", "]"}, {}},
        {"empty arrivals", {"", R"({"a")", "", R"(:"1"})"}, {R"({"a":"1"})"}},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new framer for each case keeps an unfinished state from leaking into the next one.
        MessageFramer framer;
        EXPECT_EQ(FeedAll(framer, c.arrivals), c.messages);
        // Garbage and finished objects must leave nothing in the buffer, whatever the case ended
        // with.
        EXPECT_EQ(framer.PendingBytes(), 0u);
    }
}

TEST(MessageFramer, HoldsAnUnfinishedObject) {
    MessageFramer framer;
    std::vector<std::string> messages;
    EXPECT_TRUE(framer.Feed(R"(  {"a":"{")", messages));
    EXPECT_TRUE(messages.empty());
    // The two leading spaces are not kept, so 8 of the 10 bytes fed are pending. The brace inside
    // the string opens no level.
    EXPECT_EQ(framer.PendingBytes(), std::string(R"({"a":"{")").size());
    framer.Reset();
    EXPECT_EQ(framer.PendingBytes(), 0u);
    // After a reset the earlier bytes are forgotten: the closing brace alone is garbage.
    EXPECT_TRUE(framer.Feed(R"("}{"b":"2"})", messages));
    // The leading quote must not open a string outside an object, or the brace that starts the
    // next object would be swallowed as text.
    EXPECT_EQ(messages, std::vector<std::string>{R"({"b":"2"})"});
}

// The fixed parts take 6 bytes in front and 2 behind, so size 10 gives two x. A size below 8 would
// wrap around in the subtraction.
std::string ObjectOfSize(std::size_t size) {
    // {"p":"xxxx"} with as many x as make the whole object size bytes long.
    return R"({"p":")" + std::string(size - 8, 'x') + R"("})";
}

TEST(MessageFramer, TakesAnObjectUpToTheLimit) {
    // The limit is inclusive: an object of exactly this size still has to come out whole.
    const std::string largest = ObjectOfSize(MessageFramer::kMaxMessageBytes);
    ASSERT_EQ(largest.size(), MessageFramer::kMaxMessageBytes);
    MessageFramer framer;
    std::vector<std::string> messages;
    // In chunks of 64 KiB, as a socket delivers it.
    for (std::size_t at = 0; at < largest.size(); at += 65536)
        ASSERT_TRUE(framer.Feed(std::string_view(largest).substr(at, 65536), messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], largest);
}

TEST(MessageFramer, DiscardsAnObjectPastTheLimit) {
    const std::string tooLarge = ObjectOfSize(MessageFramer::kMaxMessageBytes + 1);
    // The small chunks pass the limit after many calls that were fine, while the single large one
    // brings the whole object, closing brace included, in one call.
    for (std::size_t chunkSize : {std::size_t{65536}, tooLarge.size()}) {
        SCOPED_TRACE(chunkSize);
        MessageFramer framer;
        std::vector<std::string> messages;
        // Feed stands left of the && so that it runs for every chunk; the other way round, the
        // first refusal would stop the feeding. One refusal is enough to leave this false.
        bool withinLimit = true;
        for (std::size_t at = 0; at < tooLarge.size(); at += chunkSize)
            withinLimit = framer.Feed(std::string_view(tooLarge).substr(at, chunkSize), messages) &&
                          withinLimit;
        EXPECT_FALSE(withinLimit);
        EXPECT_TRUE(messages.empty());
        EXPECT_LE(framer.PendingBytes(), MessageFramer::kMaxMessageBytes);
        // The framer keeps working once the overlong object is gone.
        framer.Reset();
        EXPECT_TRUE(framer.Feed(R"({"a":"1"})", messages));
        EXPECT_EQ(messages, std::vector<std::string>{R"({"a":"1"})"});
    }
}

TEST(MessageFramer, NeverHoldsMoreThanTheLimit) {
    // An object that never closes, fed without end: the buffer stays bounded.
    MessageFramer framer;
    std::vector<std::string> messages;
    int refusals = 0;
    // Opens an object and a string, so the x bytes that follow count as content and not as
    // garbage.
    framer.Feed(R"({"p":")", messages);
    const std::string chunk(256 * 1024, 'x');
    // Twelve chunks of 256 KiB make 3 MiB, which has to stay above kMaxMessageBytes for a refusal
    // to happen at all.
    for (int i = 0; i < 12; ++i) {
        if (!framer.Feed(chunk, messages))
            ++refusals;
        EXPECT_LE(framer.PendingBytes(), MessageFramer::kMaxMessageBytes);
    }
    // Only the call that passes the limit reports it. The chunks after it hold no opening brace,
    // so they start no new object and must be accepted without being kept.
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace tessarin
