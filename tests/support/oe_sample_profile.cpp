/*
 * Builds an Outlook Express profile with two identities, entirely from data held in the code.
 * Small builder functions turn a sender, a date and a text into a Mail in one of several MIME
 * forms, and Mail::Text renders it as the raw message. WriteSampleProfile first fills in a plan
 * for each identity, then walks the plans: each folder with a file becomes a mailbox, each
 * identity gets a Folders.dbx, and the registry naming both stores is written at the end. The same
 * raw text goes into the mailbox and into the returned list, so a caller can compare what was
 * loaded with what was written.
 */
#include "support/oe_sample_profile.h"

#include <filesystem>
#include <map>

#include "support/dbx_writer.h"

namespace pv::test {

namespace {

namespace fs = std::filesystem;

// Every three bytes form a 24-bit number that is cut into four 6-bit indexes into the alphabet.
// One byte left over gives two characters and "==", two give three and "=". For the single byte
// 'p' (112) the indexes are 112 >> 2 = 28 and 0, so the result is "cA==". Empty input gives an
// empty string.
std::string Base64(const std::string& bytes) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() is unsigned: size() - 2 would wrap to a huge number
    // for strings of fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter for bytes from 0x80 up, such as the KOI8-R and UTF-8 subjects: where
        // char is signed, they would widen to negative numbers and spoil the higher bits of v.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += t[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Base64 broken into lines of 76 characters, CR LF after each.
std::string Base64Lines(const std::string& bytes) {
    const std::string b = Base64(bytes);
    std::string out;
    // MIME allows at most 76 characters in an encoded line. substr stops at the end of the string,
    // so the last line may be shorter: 3000 bytes give 4000 characters, that is 52 full lines and
    // one of 48.
    for (std::size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
    return out;
}

const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Adds the days by which years, leap years and months shift the weekday, modulo 7. For 12 March
// 2004: 2004 + 501 - 20 + 5 + 2 + 12 = 2504, and 2504 % 7 = 5, a Friday. The month must be 1 to
// 12, as it indexes the table unchecked.
int Weekday(int y, int m, int d) {  // 0 = Sunday
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as part of the year before, so that a leap day affects only the
    // dates after it.
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// A local time at the sender, filled by position: {2004, 3, 12, 9, 15, 2, 1} is 12 March 2004,
// 09:15:02 at +0100. Months count from 1, and only zones of whole hours can be expressed.
struct When {
    int y, mo, d, h, mi, s;
    int zoneHours;  // the sender's zone, e.g. +2 or -5
};

// The sign is printed apart from the digits, hence the absolute value. {2008, 11, 20, 14, 2, 33,
// -5} becomes "Thu, 20 Nov 2008 14:02:33 -0500".
std::string DateHeader(const When& w) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d %c%02d00", kDays[Weekday(w.y, w.mo, w.d)],
                  w.d, kMonths[w.mo - 1], w.y, w.h, w.mi, w.s, w.zoneHours < 0 ? '-' : '+',
                  std::abs(w.zoneHours));
    return buf;
}

// The sent time as Outlook Express keeps it: the Date: header in UTC.
std::uint64_t SentTime(const When& w) {
    // The time is in units of 100 ns, 10,000,000 to the second. Subtracting the zone leads to UTC:
    // 14:02:33 at -5 becomes 19:02:33. The arithmetic is signed so that a negative zone adds hours
    // instead of wrapping.
    const std::int64_t t = static_cast<std::int64_t>(MakeFileTime(w.y, w.mo, w.d, w.h, w.mi, w.s)) -
                           static_cast<std::int64_t>(w.zoneHours) * 3600LL * 10000000LL;
    return static_cast<std::uint64_t>(t);
}

struct Person {
    const char* name;
    const char* address;
};

const Person kSam = {"Sam Sample", "sam@sample.example"};
const Person kAlex = {"Alex Example", "alex@sample.example"};
const Person kOlga = {"Olga Ivanova", "olga@mail.example.ru"};
const Person kJean = {"Jean Dupont", "jean.dupont@example.fr"};
const Person kPriya = {"Priya Nair", "priya@example.in"};
const Person kNews = {"Weekly News", "news@lists.example.org"};
const Person kShop = {"Example Shop", "orders@shop.example.com"};

std::string Addr(const Person& p) {
    return std::string("\"") + p.name + "\" <" + p.address + ">";
}

// One message: the header block, then the body (already with its own MIME structure).
struct Mail {
    Person from;
    Person to;
    std::string subjectHeader;  // as it goes into Subject:
    std::string ansiSubject;    // the subject Outlook Express keeps in its index (cp1252)
    When when;
    std::string contentHeaders;  // MIME-Version / Content-* lines, each ending CR LF
    std::string body;

    std::string Text(int serial) const {
        std::string t;
        t += "Return-Path: <" + std::string(from.address) + ">\r\n";
        t += "Message-ID: <sample." + std::to_string(serial) + "@" +
             std::string(from.address).substr(std::string(from.address).find('@') + 1) + ">\r\n";
        t += "From: " + Addr(from) + "\r\n";
        t += "To: " + Addr(to) + "\r\n";
        t += "Subject: " + subjectHeader + "\r\n";
        t += "Date: " + DateHeader(when) + "\r\n";
        t += "X-Mailer: Microsoft Outlook Express 6.00.2900.5512\r\n";
        t += contentHeaders;
        // This empty line ends the headers. It works only because contentHeaders already ends in
        // CR LF; otherwise it would merely finish the last header and the body would run into the
        // header block.
        t += "\r\n";
        t += body;
        return t;
    }
};

const std::string kPlain =
    "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit\r\n";

// One subject serves both as the header and as the copy in the index, which fits only plain ASCII.
// Other subjects go through KoiMail, Utf8Mail or QpLatinMail, where the two differ.
Mail PlainMail(Person from, Person to, std::string subject, When w, std::string body) {
    return {from, to, subject, subject, w, kPlain, body};
}

Mail HtmlMail(Person from, Person to, std::string subject, When w, std::string html) {
    return {
        from,
        to,
        subject,
        subject,
        w,
        "MIME-Version: 1.0\r\nContent-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 7bit\r\n",
        html};
}

// Both parts are inserted as they are under a quoted-printable heading, so the caller must encode
// them first: =0D=0A for a line end, =3D for a literal equals sign. The plain part comes first
// because multipart/alternative orders its parts from the simplest to the preferred one.
Mail AlternativeMail(Person from, Person to, std::string subject, When w, std::string plain,
                     std::string html) {
    const std::string b = "----=_NextPart_000_0010_01C2A9A1.5E2C4F40";
    std::string body = "This is a multi-part message in MIME format.\r\n\r\n";
    body +=
        "--" + b +
        "\r\nContent-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
        plain + "\r\n";
    body +=
        "--" + b +
        "\r\nContent-Type: text/html;\r\n\tcharset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
        html + "\r\n";
    // The two dashes after the boundary mark the end of the last part.
    body += "--" + b + "--\r\n";
    return {
        from,    to,
        subject, subject,
        w,       "MIME-Version: 1.0\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"" + b + "\"\r\n",
        body};
}

// The text is declared 7bit and must be ASCII, while the file may hold arbitrary bytes because it
// is sent as base64. The file name is put between quotes without escaping, so it must not contain
// a quote itself.
Mail AttachmentMail(Person from, Person to, std::string subject, When w, std::string text,
                    std::string fileName, std::string fileBytes) {
    const std::string b = "----=_NextPart_000_0021_01C3B2C4.7A1D2E60";
    std::string body = "This is a multi-part message in MIME format.\r\n\r\n";
    body +=
        "--" + b +
        "\r\nContent-Type: text/plain;\r\n\tcharset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
        text + "\r\n";
    body += "--" + b + "\r\nContent-Type: application/octet-stream;\r\n\tname=\"" + fileName +
            "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\"" +
            fileName + "\"\r\n\r\n" + Base64Lines(fileBytes) + "\r\n";
    body += "--" + b + "--\r\n";
    return {from,    to,
            subject, subject,
            w,       "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"" + b + "\"\r\n",
            body};
}

// KOI8-R bytes of some Russian words.
const std::string kKoiPrivet = "\xf0\xd2\xc9\xd7\xc5\xd4";        // Привет
const std::string kKoiVstrecha = "\xf7\xd3\xd4\xd2\xc5\xde\xc1";  // Встреча
const std::string kKoiZavtra = "\xda\xc1\xd7\xd4\xd2\xc1";        // завтра
const std::string kKoiSpasibo = "\xf3\xd0\xc1\xd3\xc9\xc2\xcf";   // Спасибо

// Takes the subject and body as raw KOI8-R bytes. The index copy is one question mark per byte,
// since cp1252 has no Cyrillic letters; KOI8-R uses one byte per character, so the length still
// fits. ASCII characters are replaced as well: the six letters of kKoiPrivet plus "!" give seven
// marks.
Mail KoiMail(Person from, Person to, std::string koiSubject, When w, std::string koiBody) {
    return {
        from,
        to,
        "=?koi8-r?B?" + Base64(koiSubject) + "?=",
        std::string(koiSubject.size(), '?'),
        w,
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"koi8-r\"\r\nContent-Transfer-Encoding: 8bit\r\n",
        koiBody};
}

Mail Utf8Mail(Person from, Person to, std::string utf8Subject, std::string ansiSubject, When w,
              std::string utf8Body) {
    return {
        from,
        to,
        "=?utf-8?B?" + Base64(utf8Subject) + "?=",
        ansiSubject,
        w,
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n",
        utf8Body};
}

// The subject must arrive in the Q encoding of mail headers, where an underscore stands for a
// space and =E9 for é. The index subject is the same text as cp1252 bytes, so a change to one has
// to be made in the other.
Mail QpLatinMail(Person from, Person to, std::string qpSubject, std::string ansiSubject, When w,
                 std::string qpBody) {
    return {
        from,
        to,
        "=?iso-8859-1?Q?" + qpSubject + "?=",
        ansiSubject,
        w,
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n",
        qpBody};
}

// Repeats the four paragraphs in turn, each followed by a blank line: Lorem(6) gives numbers 0, 1,
// 2, 3, 0, 1. The text is fixed, so every run writes the same messages.
std::string Lorem(int paragraphs) {
    static const char* p[] = {
        "Thanks for the notes from Tuesday. I have gone through the figures again and the totals\r\nmatch the spreadsheet now.\r\n",
        "The delivery is planned for the end of the month; please let me know if the address has\r\nchanged since the last order.\r\n",
        "I attach the summary. The second part still needs your comments, especially the section\r\nabout the budget for next year.\r\n",
        "See you at the meeting. Bring the printed copies if you can, the projector in room 4 is\r\nstill broken.\r\n",
    };
    std::string out;
    for (int i = 0; i < paragraphs; ++i) out += std::string(p[i % 4]) + "\r\n";
    return out;
}

// One row of the folder tree. An empty file name means a folder without a mailbox, and parent
// holds the id of the row above it. The path goes only into the returned messages, not into
// Folders.dbx, so it must be kept in step with the parents by hand.
struct FolderPlan {
    std::uint32_t id, parent;
    std::string name, file, path;
    std::uint32_t special;
};

}  // namespace

std::vector<SampleMessage> WriteSampleProfile(const std::string& dirIn) {
    std::string dir = dirIn;
    // Later paths are made by joining strings, so the separator has to be there. An empty dir is
    // left alone, because a lone slash would point at the root.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    fs::create_directories(dir);

    struct IdentityPlan {
        // storeLocal and storeRoot name the same folder in two forms: below drive_c for writing
        // the files, and as a C: path for the registry. They must change together.
        std::string key, user, storeLocal, storeRoot;
        std::vector<FolderPlan> folders;
        // Mail is matched to its folder by this name, so names must be unique within an identity.
        // Messages under a name that is not in folders would be left out without an error.
        std::map<std::string, std::vector<Mail>> mail;  // by folder name
    };
    const std::string appData = "Documents and Settings/sam/Local Settings/Application Data/Identities/";
    const std::string winAppData =
        "C:\\Documents and Settings\\sam\\Local Settings\\Application Data\\Identities\\";
    // Both elements are made at once, because main and alex are references into the vector and
    // adding an element later could leave them dangling.
    std::vector<IdentityPlan> ids(2);

    // The main identity (its user is the Windows user).
    auto& main = ids[0];
    main.key = "{3F2A9C1E-7B44-4D0A-9E51-0C6A1B2D3E4F}";
    main.user = "Main Identity";
    main.storeLocal = appData + main.key + "/Microsoft/Outlook Express/";
    // Outlook Express writes the value without a final separator.
    main.storeRoot = winAppData + main.key + "\\Microsoft\\Outlook Express";
    main.folders = {
        {0, 0xffffffff, "Outlook Express", "", "", 0},
        {1, 0, "Local Folders", "", "", 0},
        {2, 1, "Inbox", "Inbox.dbx", "Inbox", 1},
        {3, 1, "Outbox", "Outbox.dbx", "Outbox", 2},
        {4, 1, "Sent Items", "Sent Items.dbx", "Sent Items", 3},
        {5, 1, "Deleted Items", "Deleted Items.dbx", "Deleted Items", 4},
        {6, 1, "Drafts", "Drafts.dbx", "Drafts", 5},
        {7, 1, "Projects", "Projects.dbx", "Projects", 0},
        {8, 7, "Archive 2011", "Archive 2011.dbx", "Projects.Archive 2011", 0},
    };
    // This folder uses every builder at least once and also holds a message with an empty subject,
    // whose Subject: header is written with no text after it.
    main.mail["Inbox"] = {
        PlainMail(
            kJean, kSam, "Lunch on Friday?", {2004, 3, 12, 9, 15, 2, 1},
            "Hi Sam,\r\n\r\nare you free for lunch on Friday? The new place near the station.\r\n\r\nJean\r\n"),
        HtmlMail(
            kNews, kSam, "Weekly News: spring issue", {2005, 4, 1, 6, 0, 0, 0},
            "<html><head><title>Weekly News</title><style>p{color:#333}</style></head>\r\n<body><h1>Spring issue</h1>\r\n<p>Welcome to the <b>spring</b> issue &amp; thanks for reading.</p>\r\n<ul><li>Garden tips</li><li>Recipes</li></ul>\r\n</body></html>\r\n"),
        AlternativeMail(
            kPriya, kSam, "Budget figures for Q3", {2006, 9, 28, 17, 45, 10, 5},
            "Hello Sam,=0D=0A=0D=0Athe Q3 figures are in: revenue up 4 % =96 costs flat.=0D=0A=0D=0APriya",
            "<html><body><p>Hello Sam,</p><p>the Q3 figures are in: revenue up 4&nbsp;% &ndash; costs flat.</p><p>Priya</p></body></html>"),
        AttachmentMail(
            kShop, kSam, "Your order 10442 has shipped", {2008, 11, 20, 14, 2, 33, -5},
            "Dear customer,\r\n\r\nyour order 10442 has shipped. The invoice is attached.\r\n",
            "invoice-10442.txt",
            "Invoice 10442\r\n1 x Kettle      24.90\r\n1 x Toaster     31.50\r\nTotal          56.40\r\n"),
        KoiMail(kOlga, kSam, kKoiPrivet + "!", {2009, 1, 15, 10, 30, 0, 3},
                kKoiPrivet + ", Sam!\r\n\r\n" + kKoiVstrecha + " " + kKoiZavtra + " - OK?\r\n\r\nOlga\r\n"),
        Utf8Mail(kOlga, kSam, "Встреча завтра", "??????? ??????", {2011, 6, 7, 8, 9, 10, 3},
                 "Сэм, встреча завтра в 10:00.\r\nПодтверди, пожалуйста.\r\n\r\nОльга\r\n"),
        QpLatinMail(
            kJean, kSam, "R=E9union_de_l'=E9quipe", "R\xe9union de l'\xe9quipe", {2013, 2, 4, 16, 20, 0, 1},
            "Bonjour Sam,=0D=0A=0D=0Ala r=E9union de l'=E9quipe est d=E9plac=E9e =E0 jeudi.=0D=0A=0D=0AJean=0D=0A"),
        PlainMail(kPriya, kSam, "Re: Budget figures for Q3", {2016, 10, 3, 9, 0, 0, 5},
                  "> the Q3 figures are in\r\n\r\nThanks, all clear now.\r\n"),
        PlainMail(kJean, kSam, "", {2019, 5, 5, 5, 5, 5, 2}, "A message without a subject.\r\n"),
        AlternativeMail(
            kNews, kSam, "Weekly News: winter issue", {2025, 12, 1, 7, 30, 0, 0},
            "Winter issue=0D=0A=0D=0A* Skiing=0D=0A* Soups",
            "<html><body><h1>Winter issue</h1><ul><li>Skiing</li><li>Soups</li></ul></body></html>"),
    };
    main.mail["Sent Items"] = {
        PlainMail(kSam, kJean, "Re: Lunch on Friday?", {2004, 3, 12, 10, 1, 0, 0},
                  "Friday works. 12:30?\r\n\r\nSam\r\n"),
        PlainMail(kSam, kPriya, "Q3 report draft", {2006, 9, 29, 8, 0, 0, 0}, Lorem(3)),
        AttachmentMail(kSam, kOlga, "Photos from the trip", {2011, 6, 8, 19, 40, 0, 0},
                       "Here are the photos.\r\n", "trip.txt", std::string(3000, 'p')),
        Utf8Mail(kSam, kOlga, "Re: Встреча завтра", "Re: ??????? ??????", {2011, 6, 7, 9, 12, 0, 0},
                 "Да, буду.\r\n"),
    };
    main.mail["Projects"] = {
        PlainMail(kPriya, kSam, "Project plan v2", {2010, 1, 18, 11, 11, 11, 5}, Lorem(6)),
        HtmlMail(
            kPriya, kSam, "Milestones", {2012, 7, 2, 13, 0, 0, 5},
            "<html><body><table><tr><td>M1</td><td>done</td></tr><tr><td>M2</td><td>open</td></tr></table></body></html>\r\n"),
        AttachmentMail(kJean, kSam, "Specification", {2014, 8, 25, 15, 30, 0, 1},
                       "The requirements, as promised.\r\n", "requirements.txt", Lorem(20)),
    };
    main.mail["Archive 2011"] = {
        PlainMail(kJean, kSam, "Old thread 1", {2011, 2, 1, 8, 0, 0, 1}, Lorem(2)),
        PlainMail(kJean, kSam, "Old thread 2", {2011, 3, 1, 8, 0, 0, 1}, Lorem(1)),
        KoiMail(kOlga, kSam, kKoiSpasibo, {2011, 4, 1, 8, 0, 0, 3}, kKoiSpasibo + "!\r\n"),
    };
    main.mail["Deleted Items"] = {
        PlainMail(kShop, kSam, "Special offer", {2015, 11, 27, 0, 1, 0, -5}, "50% off everything.\r\n")};
    main.mail["Drafts"] = {PlainMail(kSam, kJean, "Unfinished", {2020, 1, 2, 3, 4, 5, 0}, "Dear Jean,\r\n")};
    main.mail["Outbox"] = {
        PlainMail(kSam, kPriya, "Waiting to be sent", {2020, 1, 3, 3, 4, 5, 0}, "Soon.\r\n")};

    // A second identity with its own store and user name.
    auto& alex = ids[1];
    alex.key = "{8D1E5B20-2C7F-4E93-A1B6-5F0E9D8C7A61}";
    alex.user = "Alex";
    alex.storeLocal = appData + alex.key + "/Microsoft/Outlook Express/";
    alex.storeRoot = winAppData + alex.key + "\\Microsoft\\Outlook Express";
    // Family hangs below Inbox (parent 2) and Photos below Family (parent 7), which gives the path
    // Inbox.Family.Photos. In the main identity the user's own folders start beside Inbox instead.
    alex.folders = {
        {0, 0xffffffff, "Outlook Express", "", "", 0},
        {1, 0, "Local Folders", "", "", 0},
        {2, 1, "Inbox", "Inbox.dbx", "Inbox", 1},
        {3, 1, "Outbox", "Outbox.dbx", "Outbox", 2},
        {4, 1, "Sent Items", "Sent Items.dbx", "Sent Items", 3},
        {5, 1, "Deleted Items", "Deleted Items.dbx", "Deleted Items", 4},
        {6, 1, "Drafts", "Drafts.dbx", "Drafts", 5},
        {7, 2, "Family", "Family.dbx", "Inbox.Family", 0},
        {8, 7, "Photos", "Photos.dbx", "Inbox.Family.Photos", 0},
    };
    // The cp1252 literal is split after \xdf because a hex escape takes in all the hex digits that
    // follow, and the e of Grüße is one.
    alex.mail["Inbox"] = {
        PlainMail(kJean, kAlex, "Welcome to the club", {2003, 9, 1, 12, 0, 0, 1}, "Welcome, Alex!\r\n"),
        AlternativeMail(kNews, kAlex, "Weekly News: summer issue", {2007, 7, 1, 6, 0, 0, 0},
                        "Summer issue=0D=0A", "<html><body><h1>Summer issue</h1></body></html>"),
        Utf8Mail(kPriya, kAlex, "Grüße aus München",
                 "Gr\xfc\xdf"
                 "e aus M\xfcnchen",
                 {2017, 4, 9, 18, 0, 0, 2}, "Liebe Grüße aus München! Schönes Wetter hier.\r\n"),
        KoiMail(kOlga, kAlex, kKoiPrivet, {2022, 2, 22, 22, 22, 22, 3}, kKoiPrivet + "!\r\n"),
        HtmlMail(kShop, kAlex, "Receipt", {2024, 12, 24, 9, 30, 0, -5},
                 "<html><body><p>Thank you for your purchase.</p></body></html>\r\n"),
    };
    alex.mail["Sent Items"] = {
        PlainMail(kAlex, kJean, "Re: Welcome to the club", {2003, 9, 2, 7, 0, 0, 0}, "Thanks!\r\n"),
        QpLatinMail(kAlex, kPriya, "Re:_Gr=FC=DFe_aus_M=FCnchen",
                    "Re: Gr\xfc\xdf"
                    "e aus M\xfcnchen",
                    {2017, 4, 10, 7, 0, 0, 0}, "Nice, enjoy!\r\n"),
    };
    alex.mail["Family"] = {
        PlainMail(kOlga, kAlex, "Birthday", {2018, 8, 8, 8, 8, 8, 3}, "Happy birthday!\r\n")};
    alex.mail["Photos"] = {AttachmentMail(kOlga, kAlex, "Birthday photos", {2018, 8, 9, 9, 9, 9, 3},
                                          "Photos attached.\r\n", "cake.txt", std::string(1500, 'c'))};
    alex.mail["Drafts"] = {PlainMail(kAlex, kOlga, "Draft reply", {2021, 1, 1, 1, 1, 1, 0}, "Hi Olga,\r\n")};

    std::vector<SampleMessage> written;
    std::vector<OeIdentity> registry;
    // Counts on across folders and identities, so no two messages share a Message-ID number.
    int serial = 0;
    // Identities, folders and messages are visited in the order of the plans, not in the sorted
    // order of the mail map, and the returned list keeps that order.
    for (const auto& id : ids) {
        const std::string store = dir + "drive_c/" + id.storeLocal;
        fs::create_directories(store);
        std::vector<DbxFolder> folders;
        for (const auto& f : id.folders) {
            std::uint32_t count = 0;
            if (!f.file.empty()) {
                std::vector<DbxMessage> msgs;
                // A folder may have a file but no mail, as Alex's Outbox and Deleted Items do. Its
                // mailbox is still written, with no messages and a count of 0.
                auto it = id.mail.find(f.name);
                if (it != id.mail.end()) {
                    for (const auto& m : it->second) {
                        DbxMessage d;
                        d.text = m.Text(++serial);
                        d.subject = m.ansiSubject;
                        d.time = SentTime(m.when);
                        msgs.push_back(d);
                        written.push_back({id.user, f.name, f.path, d.text});
                    }
                }
                count = static_cast<std::uint32_t>(msgs.size());
                MailboxOptions o;
                o.fanout = 4;  // small nodes, so even the sample has trees of two levels
                WriteMailbox(store + f.file, msgs, o);
            }
            // The row is added after the mailbox so that it carries the number of messages really
            // written. Folders without a file get a row too, since the rows below refer to their
            // ids.
            folders.push_back({f.id, f.parent, f.name, f.file, f.special, count, 0});
        }
        WriteFolders(store + "Folders.dbx", folders);
        registry.push_back({id.key, id.user, id.storeRoot});
    }
    WriteOeRegistry(dir + "user.reg", registry);
    return written;
}

}  // namespace pv::test
