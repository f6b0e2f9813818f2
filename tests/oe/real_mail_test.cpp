// End to end on realistic mail: a mailbox of a few hundred generated messages, in many
// character sets, transfer encodings, name and date forms, is loaded into a repository,
// and what the repository says of each message (subject, sender, dates, body) is compared
// with an independent reading of the same raw text by Python's email package.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/connections.h"
#include "app/session.h"
#include "import/load_from_mailer.h"
#include "import/mail_source.h"
#include "import/run/message_store.h"
#include "oe/dbx_reader.h"
#include "oe/oe_fixture.h"
#include "oe/oe_load.h"
#include "parse/message_info.h"
#include "platform/jet/jet.h"
#include "platform/text.h"
#include "repository/message_store_db.h"
#include "support/dbx_writer.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// A text in one character set: its label in the message and the iconv name that writes it.
struct Sample {
    const char* label;
    const char* iconvName;
    const char* text;  // UTF-8
};

const Sample kSamples[] = {
    {"utf-8", "UTF-8", "Grüße aus Köln – Привет – 中文"},
    {"windows-1251", "CP1251", "Отчёт за квартал, два было много"},
    {"koi8-r", "KOI8-R", "Ёлки-палки, встреча в пятницу"},
    {"koi8-u", "KOI8-U", "Україна: їжак і ґанок"},
    {"iso-8859-5", "ISO-8859-5", "Два было много"},
    {"windows-1250", "CP1250", "Zażółć gęślą jaźń"},
    {"iso-8859-2", "ISO-8859-2", "Příliš žluťoučký kůň"},
    {"windows-1253", "CP1253", "Καλημέρα κόσμε"},
    {"iso-8859-7", "ISO-8859-7", "Γειά σου"},
    {"cp866", "CP866", "Привет из DOS"},
    {"gb2312", "GB2312", "中文邮件测试"},
    {"big5", "BIG5", "中文郵件測試"},
    {"shift_jis", "SHIFT_JIS", "日本語のメールです"},
    {"euc-jp", "EUC-JP", "日本語のメール"},
    {"iso-2022-jp", "ISO-2022-JP", "会議の予定"},
    {"euc-kr", "EUC-KR", "한국어 메일입니다"},
    {"iso-8859-1", "ISO-8859-1", "Café crème à la carte"},
    {"iso-8859-15", "ISO-8859-15", "Prix : 50 € net"},
    {"windows-1252", "CP1252", "“Smart” quotes – and a dash"},
    {"us-ascii", "ASCII", "Plain old ASCII"},
};

std::string Encode(const std::string& utf8, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    std::string out(utf8.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(utf8.data());
    size_t il = utf8.size();
    char* op = out.data();
    size_t ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << charset;
    iconv(cd, nullptr, nullptr, &op, &ol);  // the shift back of stateful charsets
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

std::string Base64(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? abc[v & 63] : '=';
    }
    return out;
}

std::string QEncode(const std::string& bytes, bool word) {
    std::string out;
    char hex[4];
    for (unsigned char c : bytes) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (word && c == ' ') {
            out += '_';
        } else if (plain || (!word && c >= 32 && c < 127 && c != '=')) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "=%02X", c);
            out += hex;
        }
    }
    return out;
}

// The text split into pieces of n characters (never inside a character).
std::vector<std::string> Pieces(const std::string& utf8, std::size_t n) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        for (std::size_t k = 0; k < n && pos < utf8.size(); ++k) NextChar(utf8, pos);
        out.push_back(utf8.substr(start, pos - start));
    }
    return out;
}

// Encoded words of a text: one word, or one word per piece, folded onto new lines.
std::string EncodedWords(const Sample& s, const std::string& text, std::mt19937& rng) {
    const bool b = rng() % 2 == 0;
    const bool split = rng() % 3 == 0;
    std::string out;
    for (const std::string& piece : split ? Pieces(text, 5) : std::vector<std::string>{text}) {
        const std::string bytes = Encode(piece, s.iconvName);
        if (!out.empty()) out += "\r\n\t";
        out +=
            std::string("=?") + s.label + (b ? "?B?" + Base64(bytes) : "?Q?" + QEncode(bytes, true)) + "?=";
    }
    return out;
}

struct Zone {
    const char* text;
    int minutes;  // east of UT
};
const Zone kZones[] = {{"+0000", 0},   {"-0500", -300}, {"+0530", 330}, {"+0545", 345},       {"-0330", -210},
                       {"+1245", 765}, {"-0000", 0},    {"+0300", 180}, {"EST", -300},        {"EDT", -240},
                       {"CST", -360},  {"CDT", -300},   {"MST", -420},  {"MDT", -360},        {"PST", -480},
                       {"PDT", -420},  {"UT", 0},       {"GMT", 0},     {"+0200 (CEST)", 120}};

// A Date: or Received: text for the moment utc, in the zone and a form chosen by rng.
std::string DateText(std::time_t utc, const Zone& zone, std::mt19937& rng) {
    const std::time_t wall = utc + zone.minutes * 60;
    std::tm t{};
    gmtime_r(&wall, &t);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[128];
    switch (rng() % 4) {
        case 0:
            std::snprintf(buf, sizeof buf, "%s, %02d %s %d %02d:%02d:%02d %s", days[t.tm_wday], t.tm_mday,
                          months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, zone.text);
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "%d %s %d %02d:%02d:%02d %s", t.tm_mday, months[t.tm_mon],
                          t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, zone.text);
            break;
        case 2:  // a two-digit year
            std::snprintf(buf, sizeof buf, "%s, %d %s %02d %02d:%02d:%02d %s", days[t.tm_wday], t.tm_mday,
                          months[t.tm_mon], t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec, zone.text);
            break;
        default:
            std::snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d %s", days[t.tm_wday], t.tm_mday,
                          months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, zone.text);
            break;
    }
    return buf;
}

struct Generated {
    std::string raw;
    std::time_t storeTime = 0;  // the mailbox's own time of the message
    std::string bodyText;       // the text the body must hold (UTF-8)
};

// Message number i of the corpus.
Generated MakeMessage(int i, std::mt19937& rng) {
    Generated g;
    const Sample& s = kSamples[rng() % std::size(kSamples)];
    const Sample& nameSet = kSamples[rng() % std::size(kSamples)];
    const std::time_t when = 946684800 + static_cast<std::time_t>(rng() % 315360000u);  // 2000 .. 2009
    g.storeTime = when + 30;
    std::string h;
    // A Received chain, sometimes with a line whose date cannot be read.
    if (rng() % 5 == 0) h += "Received: from odd.example by mx.example for <sam@sample.example>; \r\n";
    if (rng() % 7 == 0) h += "Received: by legacy.example; 7/26/2007 03:39:14\r\n";
    for (int k = 0; k < 2; ++k)
        h += "Received: from smtp" + std::to_string(k) + ".example (10.0.0." + std::to_string(k + 1) +
             ")\r\n\tby mx.example with ESMTP id x" + std::to_string(i) + "; " +
             DateText(when + 20 - k * 5, kZones[rng() % std::size(kZones)], rng) + "\r\n";
    // The sender, in one of the forms mailers write.
    const std::string address = "user" + std::to_string(i) + "@mail" + std::to_string(i % 7) + ".example";
    switch (rng() % 4) {
        case 0:
            h += "From: \"Ann Smith\" <" + address + ">\r\n";
            break;
        case 1:
            h += "From: " + address + " (Ann Smith)\r\n";
            break;
        case 2:
            h += "From: " + address + "\r\n";
            break;
        default:
            h +=
                "From: " + EncodedWords(nameSet, Pieces(nameSet.text, 12)[0], rng) + " <" + address + ">\r\n";
            break;
    }
    h += "To: Sam <sam@sample.example>\r\n";
    // The subject: encoded words, alone or after an ASCII prefix, or a long ASCII line.
    switch (rng() % 5) {
        case 0:
            h += "Subject: Re: " + EncodedWords(s, s.text, rng) + "\r\n";
            break;
        case 1:
            h += "Subject: " + std::string(300, 'L') + " " + std::to_string(i / 2) + "\r\n";
            break;
        default:
            h += "Subject: " + EncodedWords(s, s.text, rng) + "\r\n";
            break;
    }
    // The date, now and then one that names no date.
    if (rng() % 12 == 0)
        h += "Date: 7/26/2007 03:39:14\r\n";
    else
        h += "Date: " + DateText(when, kZones[rng() % std::size(kZones)], rng) + "\r\n";
    h += "MIME-Version: 1.0\r\n";
    // The body: plain text in the message's charset, or HTML only, with entities.
    g.bodyText = s.text;
    const std::string bytes = Encode(s.text, s.iconvName);
    const char* cte =
        (std::string(s.label) == "iso-2022-jp") ? "7bit" : (rng() % 2 ? "quoted-printable" : "base64");
    const bool html = rng() % 3 == 0;
    std::string body = html ? "<html><head><style>p {color: red}</style></head><body><p>" + bytes +
                                  "&nbsp;&rsquo;&euro;</p></body></html>"
                            : bytes + "\r\n";
    if (html) g.bodyText += "\u00A0\u2019€";
    if (std::string(cte) == "base64") {
        std::string b64 = Base64(body), lines;
        for (std::size_t k = 0; k < b64.size(); k += 76) lines += b64.substr(k, 76) + "\r\n";
        body = lines;
    } else if (std::string(cte) == "quoted-printable") {
        body = QEncode(body, false) + "\r\n";
    }
    h += std::string("Content-Type: ") + (html ? "text/html" : "text/plain") + "; charset=\"" + s.label +
         "\"\r\nContent-Transfer-Encoding: " + cte + "\r\n";
    g.raw = h + "\r\n" + body;
    return g;
}

std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, sep)) out.push_back(cell);
    if (!line.empty() && line.back() == sep) out.emplace_back();
    return out;
}

std::string NoBlanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

std::string IsoOf(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

class RealMailTest : public test::OeRepositoryTest {
protected:
    void SetUp() override {
        OeRepositoryTest::SetUp();
        SourcesOf(ProgramSession()).SetChosen("OutlookExpress", true);
        AppState().TimeZoneHours = 0;
        SetMessageStore(&RepositoryStore());
    }
    void TearDown() override {
        SetMessageStore(nullptr);
        OeRepositoryTest::TearDown();
    }
};

TEST_F(RealMailTest, StoredHeadersAgreeWithAnIndependentDecoding) {
    constexpr int kCount = 400;
    std::mt19937 rng(20261218);
    std::vector<Generated> corpus;
    std::vector<test::DbxMessage> mailbox;
    fs::create_directories(dir / "raw");
    for (int i = 0; i < kCount; ++i) {
        corpus.push_back(MakeMessage(i, rng));
        char name[32];
        std::snprintf(name, sizeof name, "raw/%04d.eml", i);
        test::WriteFileBytes(dir / name, corpus.back().raw);
        test::DbxMessage m;
        m.text = corpus.back().raw;
        m.subject = "generated " + std::to_string(i / 2);  // as the mailbox keeps it, in ASCII
        std::tm t{};
        gmtime_r(&corpus.back().storeTime, &t);
        m.time = test::MakeFileTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        mailbox.push_back(m);
    }
    fs::create_directories(dir / "drive_c/store");
    test::WriteMailbox(dir / "drive_c/store/Inbox.dbx", mailbox);
    test::WriteFolders(
        dir / "drive_c/store/Folders.dbx",
        {{0, 0xffffffff, "Outlook Express", ""}, {1, 0, "Local Folders", ""}, {2, 1, "Inbox", "Inbox.dbx"}});
    Registry({{"{A}", "Main Identity", "C:\\store"}});
    ui.senderAnswers = {SenderAnswer::AcceptAll};
    ASSERT_TRUE(LoadMailler_Click(ProgramSession()));
    // The only boxes: the date scanner's reports of Received: lines without a date.
    for (const std::string& box : ui.BoxTexts(BoxKind::Error))
        EXPECT_TRUE(box.find("pvParseDate") != std::string::npos) << box;
    EXPECT_TRUE(ui.BoxTexts(BoxKind::Info).empty());

    // The independent reading.
    const std::string command = "python3 '" + std::string(PV_SOURCE_DIR) +
                                "/tests/support/independent_headers.py' '" + dir / "raw" + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
    ASSERT_EQ(pclose(pipe), 0) << output;
    std::map<int, std::vector<std::string>> reference;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto cells = Split(line, '\t');
        ASSERT_EQ(cells.size(), 6u) << line;
        reference[std::stoi(cells[0])] = cells;
    }
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(kCount));

    // What the repository holds, by raw text.
    std::map<std::string, std::map<std::string, std::string>> stored;
    jet::Recordset email;
    email.Open("SELECT * FROM Email", RepositoryConnection());
    for (; !email.Eof(); email.MoveNext()) {
        jet::Recordset pieces;
        pieces.Open(
            "SELECT FileBody FROM FileRepository WHERE FileID=" + email.Get("ID").AsText() + " ORDER BY ID",
            RepositoryConnection());
        std::string raw;
        for (; !pieces.Eof(); pieces.MoveNext()) raw += pieces.Get(0).Raw();
        auto& row = stored[raw];
        for (const char* field : {"Subject", "AddressFrom", "NameFrom", "Body"})
            row[field] = email.Get(field).AsText();
        for (const char* field : {"CreationTime", "ReceivedTime"}) {
            const OptDate d = email.Get(field).AsDate();
            row[field] = d ? FormatIsoDate(*d) : "";
        }
    }
    // Every message is archived (two messages may share a long subject: their times differ).
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(kCount));

    const std::string today = FormatIsoDate(TodayLocal()).substr(0, 10);
    for (int i = 0; i < kCount; ++i) {
        const Generated& g = corpus[static_cast<std::size_t>(i)];
        const auto& want = reference[i];
        SCOPED_TRACE("message " + std::to_string(i) + ": " + g.raw.substr(g.raw.find("From:"), 200));
        auto it = stored.find(g.raw);
        ASSERT_NE(it, stored.end());
        auto& got = it->second;
        EXPECT_EQ(got["Subject"], LeftChars(want[1], 255));
        EXPECT_EQ(got["AddressFrom"], want[2]);
        // Python puts a blank between adjacent encoded words of a name, where RFC 2047
        // drops the white space, so names are compared without their blanks.
        if (!want[3].empty()) {
            EXPECT_EQ(NoBlanks(got["NameFrom"]), NoBlanks(want[3]));
        }
        const std::string created = want[4] == "-" ? IsoOf(g.storeTime) : want[4];
        EXPECT_EQ(got["CreationTime"], created);
        EXPECT_EQ(got["ReceivedTime"], want[5] == "-" ? created : want[5]);
        EXPECT_NE(got["CreationTime"].substr(0, 10), today);
        EXPECT_NE(got["ReceivedTime"].substr(0, 10), today);
        // Bodies read whole, in the characters of their charset, HTML ones with their entities.
        EXPECT_NE(got["Body"].find(g.bodyText), std::string::npos) << got["Body"];
        EXPECT_EQ(got["Body"].find("\uFFFD"), std::string::npos);
        EXPECT_EQ(got["Body"].find('?'), std::string::npos);
    }
}

}  // namespace
}  // namespace pv
