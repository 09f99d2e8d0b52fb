#include <gtest/gtest.h>

#include "brenvalta_common/rabbitmq.hpp"

namespace brenvalta_common {
namespace {

TEST(MaskUrlPassword, HidesOnlyThePasswordOfTheUserInformation) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"amqp://guest:guest@localhost:5672/%2f", "amqp://guest:****@localhost:5672/%2f"},
        {"amqps://u:p%40ss@h/", "amqps://u:****@h/"},
        {"amqp://u:a:b@h", "amqp://u:****@h"},
        {"amqp://u:p@x@h:5672", "amqp://u:****@h:5672"},  // the last '@' ends the user information
        {"amqp://guest@localhost", "amqp://guest@localhost"},
        {"amqp://guest:@localhost", "amqp://guest:@localhost"},
        {"amqp://localhost:5672/%2f", "amqp://localhost:5672/%2f"},
        {"amqp://localhost/v@h:x", "amqp://localhost/v@h:x"},
        {"amqp://localhost?x=a:b@c", "amqp://localhost?x=a:b@c"},
        {"not a url u:p@h", "not a url u:p@h"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_url_password(c.url), c.shown) << c.url;
}

TEST(NodeAddress, HostAndPortOnly) {
    struct Case {
        const char* uri;
        const char* shown;
    };
    for (const auto& c : {
             Case{"amqp://guest:secret@localhost:42011/%2f", "localhost:42011"},
             Case{"amqp://rabbit-b", "rabbit-b:5672"},
             Case{"amqps://u:p@broker.example.com/vhost", "broker.example.com:5671"},
             Case{"amqp://u:p@[::1]:5673/%2f", "[::1]:5673"},
             Case{"not a uri", ""},
         }) {
        EXPECT_EQ(node_address(c.uri), c.shown) << c.uri;
    }
}

TEST(NodeUrls, SplitAtCommasAndEachMasked) {
    EXPECT_EQ(split_node_urls(""), std::vector<std::string>{""});
    EXPECT_EQ(split_node_urls("amqp://h"), std::vector<std::string>{"amqp://h"});
    EXPECT_EQ(split_node_urls(" amqp://a:p@h1/%2f ,amqp://a:p@h2 , "),
              (std::vector<std::string>{"amqp://a:p@h1/%2f", "amqp://a:p@h2", ""}));
    // Masked one by one: the authority of the first would otherwise run into the second.
    EXPECT_EQ(mask_node_urls("amqp://a:p1@h1,amqp://b:p2@h2:5673/v"), "amqp://a:****@h1, amqp://b:****@h2:5673/v");
    EXPECT_EQ(mask_node_urls(""), "");
}

}  // namespace
}  // namespace brenvalta_common
