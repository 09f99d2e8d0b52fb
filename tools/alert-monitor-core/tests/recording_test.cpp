// The recording format, and the file a recording goes to.

#include "alert_monitor_core/roads/replay/recording.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alert_monitor_core {
namespace {

namespace fs = std::filesystem;

// 2026-01-05T14:30:00.123456789Z
constexpr types::Timestamp kAt{1767623400, 123456789};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ScratchDir {
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "recording-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

TEST(Recording, ALineHoldsTheTimeTheRoadAndTheDocument) {
    EXPECT_EQ(record_line(kAt, Road::broker, R"({"symbol":"X", "n": [1,2]})"),
              R"({"received_at":"2026-01-05T14:30:00.123456Z","road":"broker","document":{"symbol":"X", "n": [1,2]}})");
    EXPECT_EQ(record_line({1767623400, 0}, Road::websocket, "not json"),
              R"({"received_at":"2026-01-05T14:30:00.000000Z","road":"websocket","document":"not json"})");
}

TEST(Recording, EveryDocumentComesBackAsItWasReceived) {
    struct Case {
        const char* name;
        std::string document;
        bool as_is;  // embedded as JSON rather than as a string
    };
    const Case cases[] = {
        {"object", R"({"type":"Alert","data":{"a":"\u00e9\n"}})", true},
        {"array", R"([1,{"b":null}])", true},
        {"object over several lines", "{\n  \"a\": 1\n}", false},
        {"object with trailing text", R"({"a":1} x)", false},
        {"a JSON string stays a string", R"("quoted")", false},
        {"a number", "42", false},
        {"empty", "", false},
        {"controls and quotes", "a\"b\\c\x01\t\r\x1b[2J", false},
        {"utf-8", "caf\xc3\xa9 \xe2\x82\xac", false},
        {"truncated object", R"({"a":)", false},
    };
    for (const auto& c : cases) {
        const std::string line = record_line(kAt, Road::websocket, c.document);
        EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
        EXPECT_EQ(line.ends_with(":" + c.document + "}"), c.as_is) << c.name << ": " << line;
        const auto parsed = parse_record_line(line);
        ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
        EXPECT_EQ(*parsed, (RecordedMessage{{kAt.seconds, 123456000}, Road::websocket, c.document})) << c.name;
    }
    // Bytes that are not UTF-8 cannot travel in JSON: each shows as U+FFFD.
    const auto parsed = parse_record_line(record_line(kAt, Road::broker, "a\xff\xc3z"));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->document, "a\uFFFD\uFFFDz");
}

TEST(Recording, MalformedLinesAreRefusedWithAReason) {
    const std::string time = R"("received_at":"2026-01-05T14:30:00.000001Z")";
    struct Case {
        std::string line;
        std::string reason;  // a part of it
    };
    const Case cases[] = {
        {"not json", "line 1"},
        {"{" + time + R"(,"road":"broker"})", "all required"},
        {"{" + time + R"(,"road":"pigeon","document":{}})", "unknown road"},
        {R"({"received_at":"yesterday","road":"broker","document":{}})", "received_at"},
        {"{" + time + R"(,"road":"broker","document":12})", "neither"},
        {"{" + time + R"(,"road":"broker","document":{}} trailing)", "trailing"},
        {"{" + time + R"(,"road":"broker","document":{"a":})", ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_record_line(c.line);
        ASSERT_FALSE(parsed.has_value()) << c.line;
        EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << c.line << ": " << parsed.error();
    }
    // Unknown members are passed over.
    EXPECT_TRUE(parse_record_line("{" + time + R"(,"road":"broker","note":[1],"document":{}})").has_value());
}

TEST(RecordFile, CreatesPrivatelyAndAppends) {
    const ScratchDir dir;
    const auto path = dir.path / "session.jsonl";
    {
        auto file = RecordFile::open(path.string());
        ASSERT_TRUE(file.has_value()) << file.error().render();
        file->record(Road::broker, R"({"a":1})", kAt);
    }
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        auto again = RecordFile::open(path.string());
        ASSERT_TRUE(again.has_value());
        const RecordFile copy = *again;  // copies share the file
        copy.record(Road::websocket, "text", kAt);
    }
    EXPECT_EQ(slurp(path), record_line(kAt, Road::broker, R"({"a":1})") + "\n" +
                               record_line(kAt, Road::websocket, "text") + "\n");
}

TEST(RecordFile, RefusesSymbolicLinksAndWhatIsNoRegularFile) {
    const ScratchDir dir;
    const auto target = dir.path / "target";
    std::ofstream(target) << "precious\n";
    fs::create_symlink(target, dir.path / "link");
    fs::create_symlink(dir.path / "missing", dir.path / "dangling");
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::string reason;
    };
    const Case cases[] = {
        {"link", "it is a symbolic link"},
        {"dangling", "it is a symbolic link"},
        {"fifo", std::error_code(ENXIO, std::generic_category()).message()},  // not waiting for a reader
        {"", "Is a directory"},
    };
    for (const auto& c : cases) {
        const auto path = (dir.path / c.name).string();
        auto file = RecordFile::open(path);
        ASSERT_FALSE(file.has_value()) << c.name;
        EXPECT_EQ(file.error().messages,
                  (std::vector<std::string>{"Failed to open the recording " + path, c.reason}));
    }
    EXPECT_EQ(slurp(target), "precious\n");
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

TEST(RecordFile, AFailedWriteStopsTheRecording) {
    const ScratchDir dir;
    const auto path = dir.path / "full.jsonl";
    auto file = RecordFile::open(path.string());
    ASSERT_TRUE(file.has_value());
    const std::string first = record_line(kAt, Road::broker, "one") + "\n";

    // A file size limit just past the first record makes the second write fail.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = first.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    file->record(Road::broker, "one", kAt);
    EXPECT_TRUE(file->recording());
    file->record(Road::broker, "two", kAt);
    EXPECT_FALSE(file->recording());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    const std::size_t size_after_failure = fs::file_size(path);
    file->record(Road::broker, "three", kAt);
    EXPECT_EQ(fs::file_size(path), size_after_failure) << "nothing is written after a failure";
    EXPECT_TRUE(slurp(path).starts_with(first));
}

}  // namespace
}  // namespace alert_monitor_core
