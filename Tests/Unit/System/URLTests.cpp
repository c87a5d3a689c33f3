#include "System/Data/URL.hpp"

#include <gtest/gtest.h>

namespace zephyl {
namespace {

TEST(URL, ReturnsThePartsOfAnAddress) {
  const URL expected{.scheme = "http", .host = "srv", .port = "8443", .path = "/a/b"};
  EXPECT_EQ(URL::parse("http://srv:8443/a/b?query=1#fragment"), expected);
}

TEST(URL, HasAPortOnlyIfTheAddressContainsOne) {
  EXPECT_EQ(URL::parse("https://srv:443")->port, "443");
  EXPECT_EQ(URL::parse("https://srv")->port, std::nullopt);
  EXPECT_EQ(URL::parse("https://srv:")->port, std::nullopt);
}

TEST(URL, KeepsThePortAsWritten) {
  EXPECT_EQ(URL::parse("http://srv:0080")->port, "0080");
  EXPECT_EQ(URL::parse("http://srv:65536")->port, "65536");
  EXPECT_EQ(URL::parse("http://srv:99999")->port, "99999");
  EXPECT_EQ(URL::parse("http://srv:123456789012345678901")->port, "123456789012345678901");
}

TEST(URL, KeepsTheSchemeAsWritten) {
  EXPECT_EQ(URL::parse("HTTPS://srv")->scheme, "HTTPS");
  EXPECT_EQ(URL::parse("ftp://srv")->scheme, "ftp");
}

TEST(URL, KeepsTheHostAsWritten) {
  EXPECT_EQ(URL::parse("http://SRV.Example")->host, "SRV.Example");
  EXPECT_EQ(URL::parse("http://a%20b")->host, "a%20b");
}

TEST(URL, TreatsABareNameAsAPath) {
  EXPECT_EQ(URL::parse("srv"), URL{.path = "srv"});
  EXPECT_EQ(URL::parse("/srv"), URL{.path = "/srv"});
}

TEST(URL, TreatsABareNameWithAPortAsASchemeAndAPath) {
  const URL expected{.scheme = "srv", .path = "8443"};
  EXPECT_EQ(URL::parse("srv:8443"), expected);
}

TEST(URL, FindsTheHostOfAnAddressWithoutAScheme) {
  const URL expected{.host = "srv", .port = "1", .path = "/a"};
  EXPECT_EQ(URL::parse("//srv:1/a"), expected);
}

TEST(URL, HasNoHostIfItIsEmpty) {
  EXPECT_EQ(URL::parse("http:///path")->host, "");
  EXPECT_EQ(URL::parse("http://:80")->host, "");
}

TEST(URL, KeepsTheBracketsOfAnIPv6Address) {
  const URL expected{.scheme = "http", .host = "[::1]", .port = "80"};
  EXPECT_EQ(URL::parse("http://[::1]:80"), expected);
}

TEST(URL, OmitsUserAndPasswordFromTheHost) {
  EXPECT_EQ(URL::parse("http://user:secret@srv:1")->host, "srv");
  EXPECT_EQ(URL::parse("http://user:secret@srv:1")->port, "1");
}

TEST(URL, RefusesInvalidAddresses) {
  for (const auto* text : {" http://srv", "http://srv ", "http://a b", "http://srv:port",
                           "http://srv:80x/", "http://[::1]x", "http://[", "http://[::1",
                           "http://srv/\n", "http://sr\"v", "1http://srv", "%zz"}) {
    EXPECT_EQ(URL::parse(text), std::nullopt) << text;
  }
}

TEST(URL, AuthorityNamesThePortOnlyWhenThereIsOne) {
  EXPECT_EQ(URL::parse("http://srv:8443/a")->authority(), "srv:8443");
  EXPECT_EQ(URL::parse("http://srv/a")->authority(), "srv");
  EXPECT_EQ(URL::parse("http://[::1]:1")->authority(), "[::1]:1");
}

}  // namespace
}  // namespace zephyl
