#include "OriginSite.h"

#include "PublicSuffixRules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// What kinds of rule name a domain: "example" (Normal), "*.example" (Wildcard), "!www.example" (Exception).
enum RuleKind : unsigned { Normal = 1, Wildcard = 2, Exception = 4 };

// UTF-8 to code points; nothing for a text that is not UTF-8.
std::optional<std::u32string> CodePoints(std::string_view text) {
    std::u32string points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size())
            return std::nullopt;
        char32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            point = (point << 6) | (next & 0x3F);
        }
        points.push_back(point);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return points;
}

// RFC 3492's bias adaptation.
std::uint32_t Adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    constexpr std::uint32_t Base = 36, TMin = 1, TMax = 26, Skew = 38, Damp = 700;
    delta = first ? delta / Damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((Base - TMin) * TMax) / 2) {
        delta /= Base - TMin;
        k += Base;
    }
    return k + (Base - TMin + 1) * delta / (delta + Skew);
}

// One label in the form browsers send: ASCII as it is, any other as "xn--" and its punycode (RFC 3492).
std::optional<std::string> AsciiLabel(std::string_view label) {
    const std::optional<std::u32string> input = CodePoints(label);
    if (!input)
        return std::nullopt;
    std::string output;
    for (const char32_t c : *input) {
        if (c < 0x80)
            output += static_cast<char>(c);
    }
    const auto basic = static_cast<std::uint32_t>(output.size());
    if (basic == input->size())
        return output;
    if (basic > 0)
        output += '-';
    constexpr std::uint32_t Base = 36, TMin = 1, TMax = 26;
    const auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
    std::uint32_t n = 0x80, delta = 0, bias = 72, handled = basic;
    while (handled < input->size()) {
        char32_t next = 0x10FFFF + 1;
        for (const char32_t c : *input) {
            if (c >= n && c < next)
                next = c;
        }
        // Labels of the list are short: no overflow is possible before this bound.
        if (next - n > (0xFFFFFFFFu - delta) / (handled + 1))
            return std::nullopt;
        delta += (next - n) * (handled + 1);
        n = next;
        for (const char32_t c : *input) {
            if (c < n)
                ++delta;
            if (c != n)
                continue;
            std::uint32_t q = delta;
            for (std::uint32_t k = Base;; k += Base) {
                const std::uint32_t t = k <= bias ? TMin : k >= bias + TMax ? TMax : k - bias;
                if (q < t)
                    break;
                output += digit(t + (q - t) % (Base - t));
                q = (q - t) / (Base - t);
            }
            output += digit(q);
            bias = Adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return "xn--" + output;
}

std::optional<std::string> AsciiDomain(std::string_view domain) {
    std::string ascii;
    while (true) {
        const std::size_t dot = domain.find('.');
        const std::optional<std::string> label = AsciiLabel(domain.substr(0, dot));
        if (!label)
            return std::nullopt;
        ascii += *label;
        if (dot == std::string_view::npos)
            return ascii;
        ascii += '.';
        domain.remove_prefix(dot + 1);
    }
}

// The embedded rules by the domain they name, made once on first use.
const std::unordered_map<std::string, unsigned>& Rules() {
    static const std::unordered_map<std::string, unsigned> rules = [] {
        std::unordered_map<std::string, unsigned> table;
        for (std::string_view rule : PublicSuffixRules()) {
            unsigned kind = Normal;
            if (rule.starts_with("!")) {
                kind = Exception;
                rule.remove_prefix(1);
            } else if (rule.starts_with("*.")) {
                kind = Wildcard;
                rule.remove_prefix(2);
            }
            if (const std::optional<std::string> domain = AsciiDomain(rule))
                table[*domain] |= kind;
        }
        return table;
    }();
    return rules;
}

unsigned KindsOf(std::string_view domain) {
    const auto& rules = Rules();
    const auto it = rules.find(std::string(domain));
    return it == rules.end() ? 0 : it->second;
}

// A browser takes a host whose last label is a number for an IPv4 address; "[" starts an IPv6 one.
bool IsAddress(std::string_view host) {
    if (host.starts_with("["))
        return true;
    const std::string_view last = host.substr(host.rfind('.') + 1);
    return !last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::string RegistrableDomain(std::string_view host) {
    // "example.com." is the same name as "example.com".
    if (host.ends_with("."))
        host.remove_suffix(1);
    if (host.empty() || IsAddress(host))
        return std::string(host);
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '.')
            starts.push_back(i + 1);
    }
    const std::size_t labels = starts.size();
    // The prevailing rule: an exception if one matches, else the longest match, else "*" (the last label).
    std::size_t suffixLabels = 0;
    for (std::size_t i = 0; i < labels; ++i) {
        const std::string_view suffix = host.substr(starts[i]);
        const unsigned kinds = KindsOf(suffix);
        if ((kinds & Exception) != 0) {
            suffixLabels = labels - i - 1;
            break;
        }
        if (suffixLabels == 0 &&
            ((kinds & Normal) != 0 || (i + 1 < labels && (KindsOf(host.substr(starts[i + 1])) & Wildcard) != 0)))
            suffixLabels = labels - i;
    }
    if (suffixLabels == 0)
        suffixLabels = 1;
    if (suffixLabels >= labels)
        return std::string(host);
    return std::string(host.substr(starts[labels - suffixLabels - 1]));
}

std::string SiteOfOrigin(std::string_view origin) {
    const std::size_t scheme = origin.find("://");
    if (scheme == std::string_view::npos)
        return std::string(origin);
    std::string_view host = origin.substr(scheme + 3);
    host = host.substr(0, host.starts_with("[") ? host.find(']') + 1 : host.find_first_of(":/"));
    if (host.empty())
        return std::string(origin);
    return std::string(origin.substr(0, scheme + 3)) + RegistrableDomain(host);
}
