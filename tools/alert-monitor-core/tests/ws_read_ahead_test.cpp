// The count of the server's frames under the WebSocket stream: it may only
// say "the next message is here whole" when reading it cannot wait, however
// the bytes are cut into reads.

#include "roads/websocket/read_ahead.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ws_frames.hpp"

namespace alert_monitor_core {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes frame(unsigned opcode, bool final, std::size_t payload) {
    return testing::server_frame(static_cast<std::uint8_t>((final ? 0x80u : 0u) | opcode), std::string(payload, 'x'));
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kAnswer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";

constexpr std::uint64_t kMax = 1 << 20;

// Feeds `bytes` in pieces of `piece` and says, after each piece, whether the
// next message is here whole.
std::string fed_in_pieces(ArrivedFrames& frames, const Bytes& bytes, std::size_t piece) {
    std::string seen;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        frames.arrived(bytes.data() + at, std::min(piece, bytes.size() - at));
        seen += frames.whole_message_next(kMax) ? 'y' : 'n';
    }
    return seen;
}

TEST(ArrivedFrames, AMessageIsWholeOnlyOnceItsLastByteHasArrivedAfterTheAnswer) {
    const Bytes answer(kAnswer.begin(), kAnswer.end());
    const Bytes text = frame(1, true, 300);  // 16-bit length
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        SCOPED_TRACE(piece);
        ArrivedFrames frames;
        const std::string seen = fed_in_pieces(frames, answer + text, piece);
        // "no" until the piece that brings the frame's last byte.
        ASSERT_EQ(seen.back(), 'y');
        EXPECT_EQ(seen.find('y'), seen.size() - 1) << seen;
        EXPECT_FALSE(frames.whole_message_next(299)) << "longer than the reader takes";
        frames.message_read();
        EXPECT_FALSE(frames.whole_message_next(kMax));
    }
}

TEST(ArrivedFrames, OnlyAWholeUnmaskedDataFrameIsReadAtOnce) {
    const Bytes answer(kAnswer.begin(), kAnswer.end());
    const Bytes masked{0x81, 0x82, 1, 2, 3, 4, 'h' ^ 1, 'i' ^ 2};
    const Bytes reserved{0xC1, 0x02, 'h', 'i'};
    ArrivedFrames frames;
    const Bytes stream = answer + frame(2, true, 70'000) +                  // binary, 64-bit length
                         frame(9, true, 4) +                                // ping
                         frame(1, false, 10) + frame(0, true, 10) +         // a text in two frames
                         frame(1, true, 5) + masked + reserved;
    frames.arrived(stream.data(), stream.size());

    EXPECT_TRUE(frames.whole_message_next(kMax));  // the binary
    frames.message_read();
    EXPECT_FALSE(frames.whole_message_next(kMax));  // a ping comes first
    frames.message_read();                          // the ping and both frames of the text
    EXPECT_TRUE(frames.whole_message_next(kMax));
    frames.message_read();
    EXPECT_FALSE(frames.whole_message_next(kMax));  // masked
    frames.message_read();
    EXPECT_FALSE(frames.whole_message_next(kMax));  // reserved bit
}

TEST(ArrivedFrames, GivesUpForGoodRatherThanGuess) {
    const Bytes answer(kAnswer.begin(), kAnswer.end());
    {  // a reader ahead of the count
        ArrivedFrames frames;
        const Bytes stream = answer + frame(1, false, 3);
        frames.arrived(stream.data(), stream.size());
        frames.message_read();
        const Bytes more = frame(0, true, 3) + frame(1, true, 3);
        frames.arrived(more.data(), more.size());
        EXPECT_FALSE(frames.whole_message_next(kMax));
    }
    {  // more frames waiting than it keeps
        ArrivedFrames frames;
        Bytes stream = answer;
        for (std::size_t i = 0; i <= ArrivedFrames::kMaxWaiting; ++i) stream = stream + frame(1, true, 0);
        frames.arrived(stream.data(), stream.size());
        EXPECT_FALSE(frames.whole_message_next(kMax));
    }
}

}  // namespace
}  // namespace alert_monitor_core
