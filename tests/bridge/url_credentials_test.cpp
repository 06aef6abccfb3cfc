// Passwords of URLs never reach a log line, and one from a file goes into
// the publishing URL only where a URL can carry it.
#include <gtest/gtest.h>

#include "bridge/url_credentials.h"

namespace orvix::bridge {
namespace {

TEST(UrlCredentials, PasswordsAreHiddenInAnyText) {
    const std::pair<std::string, std::string> cases[] = {
        {"publishing lobby/1 to rtsp://cam:s3cr:et@media:8554/x failed", "publishing lobby/1 to rtsp://cam:***@media:8554/x failed"},
        {"rtsp://a:b@h/1 and rtsps://c:d@[::1]:8554/2", "rtsp://a:***@h/1 and rtsps://c:***@[::1]:8554/2"},
        {"rtsp://user@h/1", "rtsp://user@h/1"},
        {"rtsp://h:8554/a@b", "rtsp://h:8554/a@b"},
        {"no URL: a:b@c", "no URL: a:b@c"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(redactCredentials(text), shown);
}

TEST(UrlCredentials, APasswordFromAFileGoesAfterTheUrlsUser) {
    std::string url, error;
    ASSERT_TRUE(withPassword("rtsp://cam@media:8554/{name}/{ch}", "pw:1", url, error));
    EXPECT_EQ(url, "rtsp://cam:pw:1@media:8554/{name}/{ch}");
    EXPECT_FALSE(withPassword("rtsp://media/x", "pw", url, error));
    EXPECT_NE(error.find("needs the user"), std::string::npos);
    EXPECT_FALSE(withPassword("rtsp://cam:old@media/x", "pw", url, error));
    EXPECT_FALSE(withPassword("rtsp://cam@media/x", "a/b", url, error));
}

}  // namespace
}  // namespace orvix::bridge
