// Figures for the message decoders on large inputs: a 20 MB base64 and quoted-printable
// body decoded line by line as the body reader does, a 10 MB line without line ends,
// charset conversion of 20 MB, and long header values with many (or broken) encoded words.
// Prints the time of each; every figure should stay well under a second.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "parse/encoding.h"
#include "platform/windows/codepage.h"

namespace {

template <typename F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<std::string> Lines(const std::string& line, std::size_t totalBytes) {
    std::vector<std::string> lines(totalBytes / (line.size() + 2), line);
    return lines;
}

}  // namespace

int main() {
    using namespace pv;
    const std::size_t kBody = 20u << 20;

    const auto b64 = Lines("0J/RgNC40LLQtdGCINC80LjRgCEg0J/RgNC40LLQtdGCINC80LjRgCEg0J/RgNC40LLQtdGC", kBody);
    std::string body;
    double t = Seconds([&] {
        for (const auto& l : b64) {
            body += DecodeWordText(l, "base64", win::ProgramCodePage());
            body += "\r\n";
        }
    });
    std::printf("base64 body, 20 MB in %zu lines: %.3f s (%zu bytes out)\n", b64.size(), t, body.size());

    double tc = Seconds([&] { body = ConvertCharset(body, "utf-8", win::ProgramCodePage()); });
    std::printf("utf-8 conversion of that body: %.3f s (%zu bytes out)\n", tc, body.size());

    const auto qp =
        Lines("Caf=E9 au lait, cr=E8me br=FBl=E9e =3D 100% pure =C0 la carte, merci bien=", kBody);
    body.clear();
    t = Seconds([&] {
        for (const auto& l : qp) {
            body += DecodeWordText(l, "quoted-printable", win::ProgramCodePage());
            body += "\r\n";
        }
    });
    std::printf("quoted-printable body, 20 MB in %zu lines: %.3f s\n", qp.size(), t);

    std::string longLine;
    while (longLine.size() < (10u << 20)) longLine += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=";
    t = Seconds([&] { body = DecodeBase64(longLine, win::ProgramCodePage()); });
    std::printf("base64 line of 10 MB without line ends: %.3f s\n", t);

    std::string header;
    while (header.size() < 100000) header += "=?utf-8?B?0J/RgNC4?= =?utf-8?Q?=D0=B2=D0=B5=D1=82_?= and ";
    bool decoded = false;
    std::string out;
    t = Seconds([&] { out = DecodeHeaderText(header, decoded, win::ProgramCodePage()); });
    std::printf("header of %zu characters with encoded words: %.4f s\n", header.size(), t);

    std::string broken;
    while (broken.size() < 100000) broken += "=?a?Q?";
    t = Seconds([&] { out = DecodeHeaderText(broken, decoded, win::ProgramCodePage()); });
    std::printf("header of %zu characters of broken word openers: %.4f s\n", broken.size(), t);
    return 0;
}
