// Figures for whole messages through the header parser and the MIME body reader: 20 MB
// bodies in base64, quoted-printable and plain text, a 10 MB line without line end, many
// parts and attachments. Prints the time of each; every figure should stay well under a
// second, and doubling the size should about double the time.

#include <chrono>
#include <cstdio>
#include <string>

#include "app/app_state.h"
#include "import/run/hand_over.h"
#include "import/run/message_store.h"
#include "parse/header_parser.h"
#include "parse/message_info.h"
#include "platform/windows/codepage.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace {

// A message store without a database behind it: it notes the sizes of the record handed to it, so
// the timings contain no repository writes and main can print what the parser produced.
class SizeStore : public pv::MessageStore {
public:
    void dbSaveMesage(const std::string&, pv::MessageRecord& r, const std::string&, bool,
                      pv::ImportRun*) override {
        // Text and HTML are added together, so a multipart/alternative message shows the sum of
        // both forms.
        bodyBytes = r.Body.size() + r.HTMLBody.size();
        files = r.FilesNum;
    }
    // No message counts as already present, so a duplicate check that asks here cannot cut a case
    // short.
    bool IsEmailExist(const std::string&) override { return false; }
    bool IsFromMe(const std::string&) override { return false; }
    std::size_t bodyBytes = 0;
    int files = 0;
};

// Appends whole pieces, so encoded lines and MIME parts are never cut; the result may exceed
// totalBytes by less than one piece, which the reserve allows for. A 3-byte piece with totalBytes
// 10 gives 12 bytes. The piece must not be empty, or the loop would not end.
std::string Repeat(const std::string& piece, std::size_t totalBytes) {
    std::string out;
    out.reserve(totalBytes + piece.size());
    while (out.size() < totalBytes) out += piece;
    return out;
}

// Ends after the Date line without the blank line that closes a header, so each case can add its
// own header fields first.
const std::string kHead =
    "From: \"Anna Berg\" <anna@example.org>\r\nTo: bob@example.com\r\nSubject: big\r\n"
    "Date: Tue, 15 Dec 2026 09:59:00 +0100\r\n";

}  // namespace

int main() {
    using namespace pv;
    test::TempDir dir;
    test::UseProgramFolder(dir);
    win::SetAnsiCodePage(1252);
    ImportRun run(ProgramSession());
    run.info.Time = 46000.0;
    test::ScriptedUserInterface ui;
    SizeStore store;
    // The pointer refers to a local object, so it is cleared again before main returns.
    SetMessageStore(&store);
    const std::size_t kSize = 20u << 20;

    struct Case {
        const char* name;
        std::string bytes;
    };
    // All inputs are built before the first timing and stay in memory together, about 111 MB.
    // Sizes are those of the encoded text: a base64 line of 72 characters plus CR LF carries 54
    // bytes, so 20 MB decode to about 14.6 MB. Each quoted-printable line ends in a soft break,
    // which makes the decoded HTML one very long line.
    const Case cases[] = {
        {"base64 utf-8 plain part, 20 MB",
         kHead + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             Repeat("0J/RgNC40LLQtdGCINC80LjRgCEg0J/RgNC40LLQtdGCINC80LjRgCEg0J/RgNC40LLQtdGC\r\n", kSize)},
        {"quoted-printable HTML part in multipart/alternative, 20 MB",
         kHead +
             "Content-Type: multipart/alternative; boundary=\"----=_NextPart_000_0012\"\r\n\r\n------=_NextPart_000_0012\r\nContent-Type: text/plain\r\n\r\nx\r\n"
             "------=_NextPart_000_0012\r\nContent-Type: text/html; charset=windows-1252\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
             Repeat("<p>Caf=E9 au lait, cr=E8me br=FBl=E9e =3D 100% pure =C0 la carte, merci =\r\n", kSize) +
             "</html>\r\n------=_NextPart_000_0012--\r\n"},
        {"body without Content-Type, 20 MB",
         kHead + "\r\n" + Repeat("A plain line of body text, nothing encoded here.\r\n", kSize)},
        {"LF-only body without Content-Type, 20 MB",
         kHead + "\n" + Repeat("A plain line of body text with LF alone.\n", kSize)},
        {"one 10 MB line without line end",
         kHead + "Content-Type: text/plain\r\n\r\n" + std::string(10u << 20, 'q')},
        {"10,000 attachments",
         kHead + "Content-Type: multipart/mixed; boundary=\"a\"\r\n\r\n" +
             Repeat("--a\r\nContent-Type: application/octet-stream;\r\n\tname=\"f.bin\"\r\n\r\nAAAAAAAA\r\n",
                    1u << 20) +
             "--a--\r\n"},
        {"20 MB uuencoded block",
         kHead + "\r\nbegin 644 big.bin\r\n" +
             Repeat("M86)C9&5F9VAI:FML;6YO<'%R<W1U=G=X>7I!0D-$149'2$E*2TQ-3D]05%)3\r\n", kSize) +
             "`\r\nend\r\n"},
    };
    for (const Case& c : cases) {
        const std::string file = dir / "message.txt";
        test::WriteFileBytes(file, c.bytes);
        // The clock starts after the file is written, so preparing the input is not counted.
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = dbxParseMessage(run, file, {"Inbox", "", "main"}, "Text", "");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-62s %6.1f MB  %.3f s  %s, %zu body bytes, %d files\n", c.name,
                    c.bytes.size() / 1048576.0, s, ok ? "stored" : "not stored", store.bodyBytes,
                    store.files);
    }
    SetMessageStore(nullptr);
    return 0;
}
