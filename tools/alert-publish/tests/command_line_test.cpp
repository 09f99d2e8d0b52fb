// The publisher's command line as a user meets it: version, a missing file
// and a bad number, none of which needs a broker.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;
    std::string output;  // standard output and error together
};

Outcome run_publisher(const std::string& args) {
    const std::string command = std::string(TEST_BINARY_DIR) + "/alert-publish " + args + " 2>&1 </dev/null";
    Outcome run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 512> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

TEST(AlertPublishCommandLine, AnswersAsItsManPageSays) {
    const Outcome version = run_publisher("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "alert-publish 0.1.0\n");

    const Outcome missing = run_publisher("--file /nonexistent/alerts.jsonl --url amqp://guest:guest@127.0.0.1:1/");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot open /nonexistent/alerts.jsonl"), std::string::npos) << missing.output;

    for (const char* option : {"--rate", "--duration"}) {
        const Outcome bad = run_publisher(std::string(option) + " x");
        EXPECT_EQ(bad.status, 105) << option;
        EXPECT_NE(bad.output.find("invalid value 'x': expected a number >= 0"), std::string::npos) << bad.output;
        EXPECT_LT(bad.output.size(), 300u) << bad.output;
    }
}

}  // namespace
