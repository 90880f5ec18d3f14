#pragma once

#include <string>
#include <string_view>

// The registrable domain of a host by the public-suffix rules browsers apply: its public suffix and the one
// label in front of it ("a.b.example.co.th" gives "example.co.th"). A host that is itself a public suffix,
// a name of one label ("localhost") and an IP address are each their own. Hosts as browsers send them in an
// Origin: lower-case ASCII, international names in punycode.
std::string RegistrableDomain(std::string_view host);

// The site of an origin as NormalizeOrigin gives it: its scheme and the registrable domain of its host,
// without the port ("https://a.b.example.com:8443" gives "https://example.com"). A text that is not
// scheme://host is a site of its own.
std::string SiteOfOrigin(std::string_view origin);
