#include <OriginSite.h>
#include <PublicSuffixRules.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(OriginSiteTest, TheSiteIsTheSchemeAndTheRegistrableDomain) {
    struct Case {
        const char* origin;
        const char* site;
    };
    const Case cases[] = {
        {"https://a.b.example.com", "https://example.com"},
        {"https://example.com", "https://example.com"},
        {"http://a.b.example.com:8443", "http://example.com"},
        // go.th is a public suffix: each government site under it is a site of its own.
        {"https://his.moph.go.th", "https://moph.go.th"},
        {"https://moph.go.th", "https://moph.go.th"},
        {"https://other.go.th", "https://other.go.th"},
        {"https://go.th", "https://go.th"}, // a public suffix alone is its own site
        {"https://www.example.co.th", "https://example.co.th"},
        // The private section, as browsers use it: each project's pages are a site.
        {"https://foo.github.io", "https://foo.github.io"},
        {"https://a.foo.github.io", "https://foo.github.io"},
        // A wildcard rule (*.kawasaki.jp) and its exception (!city.kawasaki.jp).
        {"https://a.b.kawasaki.jp", "https://a.b.kawasaki.jp"},
        {"https://x.a.b.kawasaki.jp", "https://a.b.kawasaki.jp"},
        {"https://b.kawasaki.jp", "https://b.kawasaki.jp"},
        {"https://city.kawasaki.jp", "https://city.kawasaki.jp"},
        {"https://www.city.kawasaki.jp", "https://city.kawasaki.jp"},
        {"https://a.www.ck", "https://www.ck"},
        {"https://a.b.other.ck", "https://b.other.ck"},
        // International rules in the form browsers send: รัฐบาล.ไทย is a public suffix.
        {"https://a.b.xn--h3cuzk1di.xn--o3cw4h", "https://b.xn--h3cuzk1di.xn--o3cw4h"},
        {"https://a.b.xn--o3cw4h", "https://b.xn--o3cw4h"},
        // A name no rule lists: its last label is the public suffix.
        {"https://a.b.site.example", "https://site.example"},
        {"https://a.example.com.", "https://example.com"},
        // Addresses and single names are their own sites; the port is no part of a site.
        {"http://127.0.0.1:8000", "http://127.0.0.1"},
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"http://10.0.0.2:3000", "http://10.0.0.2"},
        {"http://[::1]:8000", "http://[::1]"},
        {"http://[::1]", "http://[::1]"},
        {"http://localhost:3000", "http://localhost"},
        {"http://app.localhost", "http://app.localhost"},
        {"chrome-extension://abcdefghijklmnopabcdefghijklmnop", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"},
        // The scheme is part of the site.
        {"http://a.example.com", "http://example.com"},
        // Not scheme://host: the text is its own site.
        {"null", "null"},
        {"https://", "https://"},
        {"http://[::1", "http://[::1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SiteOfOrigin(c.origin), c.site) << c.origin;
}

TEST(OriginSiteTest, TheWholeListIsEmbedded) {
    const auto rules = PublicSuffixRules();
    EXPECT_GT(rules.size(), 5000u);
    // Rules of the ICANN section and of the private one.
    for (const char* rule : {"ac", "go.th", "*.kawasaki.jp", "!city.kawasaki.jp", "github.io"})
        EXPECT_NE(std::find(rules.begin(), rules.end(), rule), rules.end()) << rule;
    for (const std::string_view rule : rules)
        EXPECT_TRUE(!rule.empty() && !rule.starts_with("//") && rule.find(' ') == std::string_view::npos) << rule;
}

} // namespace
