// Figures for the HTML engine's style sheets: a newsletter with a style attribute on every
// element and the usual rules (1 MB and 10 MB), and hostile sheets: 10 MB of rules, 100,000
// rules, a selector 10,000 compounds deep, 100,000 descendant rules against the deepest
// tree the engine builds, 10,000 rules against an element of 100,000 classes. Prints the
// time of each and what the bounds cut; every figure should stay well under a second
// (the parse of 10 MB of HTML itself takes about that).

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/html/html_engine.h"

namespace {

std::string Repeat(const std::string& s, std::size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

void Run(const char* name, const std::string& html) {
    pv::html::Engine engine;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string text = engine.BodyInnerText(html);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const pv::html::StyleOutcome& st = engine.LastStyle();
    std::printf("%-58s %6.1f MB %.3f s  text %zu B, rules %zu (+%zu ignored), CSS bytes ignored %zu%s\n",
                name, static_cast<double>(html.size()) / (1 << 20), s, text.size(), st.rules, st.rulesIgnored,
                st.bytesIgnored, st.matchingStopped ? ", matching stopped" : "");
}

std::string Newsletter(std::size_t bytes) {
    const std::string cell =
        "<td style=\"font-family:Arial,Helvetica,sans-serif;font-size:14px;line-height:20px;color:#333333;"
        "padding:10px 20px\" class=\"content-cell mobile-full\"><a href=\"https://example.com/x\" "
        "style=\"color:#0066cc;text-decoration:underline\">Link</a> and some words here.</td>";
    std::string doc =
        "<html><head><style>body{margin:0}.preheader{display:none!important}"
        "@media only screen and (max-width:600px){.mobile-full{display:block!important}"
        ".hide-mobile{display:none!important}}table td{mso-line-height-rule:exactly}</style></head>"
        "<body><div class=preheader>Preview</div><table>";
    const std::string row = "<tr>" + cell + cell + cell + "</tr>\n";
    while (doc.size() < bytes) doc += row;
    return doc + "</table></body></html>";
}

}  // namespace

int main() {
    Run("newsletter, style attribute on every element", Newsletter(1u << 20));
    Run("newsletter, style attribute on every element", Newsletter(10u << 20));

    std::string sheet = ".a{display:none}";
    while (sheet.size() < (10u << 20)) sheet += ".x{color:red}";
    Run("10 MB style sheet", "<style>" + sheet + "</style>x<span class=a>y</span>");

    sheet.clear();
    for (int i = 0; i < 100000; ++i) sheet += ".r" + std::to_string(i) + "{display:none}";
    Run("100,000 rules", "<style>" + sheet + "</style>x<i class=r5>y</i>");

    Run("selector of 10,000 compounds, 10,000 nested elements",
        "<style>" + Repeat("div ", 10000) + ".a{display:none}</style>" + Repeat("<div>", 10000) +
            "<span class=a>deep</span>");

    sheet.clear();
    for (int i = 0; i < 100000; ++i) sheet += ".n" + std::to_string(i) + " div{display:none}";
    Run("100,000 descendant rules, 100,000 nested elements",
        "<style>" + sheet + "</style>" + Repeat("<div>", 100000) + "deep");

    std::string classes;
    sheet.clear();
    for (int i = 0; i < 10000; ++i) sheet += ".c" + std::to_string(i) + " .z .a{display:none}";
    for (int i = 0; i < 100000; ++i) classes += "c" + std::to_string(i) + " ";
    Run("10,000 rules, an element of 100,000 classes", "<style>" + sheet + "</style><div class='" + classes +
                                                           "'>" + Repeat("<p class=a>x</p>", 1000) +
                                                           "</div>");
    return 0;
}
