// Compressed RTF, HTML held in RTF, and the compound files the .msg writer makes.
#include <gtest/gtest.h>

#include "outlook/cfb_reader.h"
#include "platform/outlook/msg_writer.h"
#include "platform/outlook/rtf.h"

namespace pv {
namespace {

// Takes ints because values above 0x7F would not fit a signed char in a braced list. Zero bytes
// are kept, where a plain string literal would end at the first one.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

TEST(CompressedRtf, Decompresses) {
    // The example of MS-OXRTFCP 3.1.1: literals and a dictionary reference.
    const std::string compressed = Bytes(
        {0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5, 0xc7, 0xa7, 0x03,
         0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20, 0x68, 0x65,
         0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f, 0xa0});
    // The header agrees with the data: 0x2d is 45, the 49 bytes less the size field itself, and
    // 0x2b is 43, the length of the text with its line break.
    EXPECT_EQ(ol::DecompressRtf(compressed),
              std::string("{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n"));
    // The form that is stored as it is, marked MELA instead of LZFu. Its size 0x15 is 21, the 12
    // remaining header bytes and 9 of text. The checksum field is zero here and the text is still
    // returned.
    std::string uncompressed = Bytes({0x15, 0, 0, 0, 0x09, 0, 0, 0, 0x4d, 0x45, 0x4c, 0x41, 0, 0, 0, 0});
    uncompressed += "{\\rtf1 x}";
    EXPECT_EQ(ol::DecompressRtf(uncompressed), std::string("{\\rtf1 x}"));
}

TEST(CompressedRtf, BadInputGivesNothingOrAShortText) {
    // Each row must give no value at all, not an empty text. The last one claims a raw size of
    // 0x7fffffff, about 2 GB, with no data behind it, and must not be believed.
    const struct {
        const char* name;
        std::string data;
    } rows[] = {
        {"empty", ""},
        {"short header", "LZFu"},
        {"unknown magic", Bytes({0x10, 0, 0, 0, 0x10, 0, 0, 0, 'A', 'B', 'C', 'D', 0, 0, 0, 0})},
        {"absurd raw size",
         Bytes({0x10, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0x4c, 0x5a, 0x46, 0x75, 0, 0, 0, 0})},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(ol::DecompressRtf(r.data).has_value());
    }
    // Control bytes that ask for more than is there stop at the end of the data.
    const std::string cut =
        Bytes({0x40, 0, 0, 0, 0x40, 0, 0, 0, 0x4c, 0x5a, 0x46, 0x75, 0, 0, 0, 0, 0xff, 0x00});
    // The control byte 0xff announces eight dictionary references, but a single byte follows.
    // Either no result or a short text is accepted, as long as it is not longer than the 0x40
    // bytes the header promises.
    EXPECT_LE(ol::DecompressRtf(cut).value_or("").size(), 0x40u);
}

TEST(HtmlInRtf, TakesTheHtmlAndDropsTheRtfOnlyParts) {
    const struct {
        const char* name;
        std::string rtf;
        std::optional<std::string> html;
    } rows[] = {
        {"not from HTML", "{\\rtf1\\ansi hello}", std::nullopt},
        {"tags and text",
         "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
         "{\\*\\htmltag19 <html>}{\\*\\htmltag50 <body>}\\htmlrtf {\\b\\htmlrtf0 Hi}\\htmlrtf "
         "\\par\\htmlrtf0 "
         "{\\*\\htmltag58 </body>}{\\*\\htmltag27 </html>}}",
         "<html><body>Hi</body></html>"},
        {"code page bytes and escapes",
         "{\\rtf1\\ansi\\ansicpg1251\\fromhtml1 {\\*\\htmltag64 <p>}\\'cf\\'f0\\'e8 "
         "\\{x\\}\\par{\\*\\htmltag72 </p>}}",
         "<p>\xd0\x9f\xd1\x80\xd0\xb8 {x}\r\n</p>"},
        {"unicode characters", "{\\rtf1\\fromhtml1 {\\*\\htmltag64 <p>}\\u8364?{\\*\\htmltag72 </p>}}",
         "<p>\xe2\x82\xac</p>"},
        {"other destinations are left out", "{\\rtf1\\fromhtml1 {\\*\\mhtmltag <a>}{\\*\\htmltag <b>}}",
         "<b>"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ol::HtmlFromRtf(r.rtf), r.html);
    }
}

TEST(RtfText, TheTextOfNativeRtfBodies) {
    const struct {
        const char* name;
        std::string rtf;
        std::optional<std::string> text;
    } rows[] = {
        {"Cyrillic in the document's code page, paragraphs and line breaks",
         "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard "
         "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par second line\\line third}",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\nsecond line\r\nthird"},
        {"\\u with its fallback characters skipped",
         "{\\rtf1\\ansi\\uc1 caf\\u233e\\par {\\uc2 \\u8364\\'80x}}", "caf\xC3\xA9\r\n\xE2\x82\xAC"},
        {"a character outside the BMP in two \\u", "{\\rtf1 \\u-10179?\\u-8694?!}", "\xF0\x9F\x98\x8A!"},
        {"nested groups, hidden text, pictures and destinations",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}"
         "{\\info{\\title T}}outer {\\b bold {\\i nested}} {\\v hidden}{\\*\\generator x;}"
         "{\\pict\\pngblip 89504e47}{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}} end\\par}",
         "outer bold nested link end\r\n"},
        {"a table: cells by tabs, rows as lines",
         "{\\rtf1\\trowd\\cellx1000\\cellx2000 \\intbl a\\cell b\\cell\\row \\trowd\\cellx1000\\cellx2000 "
         "\\intbl c\\cell d\\cell\\row}",
         "a\tb\r\nc\td\r\n"},
        {"a font's own charset",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss\\fcharset204 Arial Cyr;}}"
         "caf\\'e9 {\\f1 \\'c4\\'e0}}",
         "caf\xC3\xA9 \xD0\x94\xD0\xB0"},
        {"binary data is no text", "{\\rtf1 a\\bin3 xyzb}", "ab"},
        {"escaped braces and backslash", "{\\rtf1 \\{x\\}\\\\}", "{x}\\"},
        {"no RTF", "hello", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Both sides are optional, so "no RTF" must give no value; an empty string would fail.
        EXPECT_EQ(ol::TextFromRtf(r.rtf), r.text);
    }
    // Hostile input ends: unbalanced groups, a cut control word, deep nesting.
    EXPECT_TRUE(ol::TextFromRtf("{\\rtf1 }}}}a{{{").has_value());
    EXPECT_TRUE(ol::TextFromRtf("{\\rtf1 x\\").has_value());
    // 100000 open groups would exhaust the stack if each one cost a nested call.
    EXPECT_TRUE(ol::TextFromRtf("{\\rtf1 " + std::string(100000, '{') + "deep").has_value());
}

TEST(CompoundFile, StreamsOfEverySizeReadBack) {
    std::vector<ol::CfbEntry> root;
    root.push_back({"small", false, "abc", {}});
    root.push_back({"empty", false, "", {}});
    // Streams below 4096 bytes are kept in the mini stream and larger ones in sectors of their
    // own; 4096 and 4095 test the two sides of that limit.
    root.push_back({"at the cutoff", false, std::string(4096, 'x'), {}});
    root.push_back({"below the cutoff", false, std::string(4095, 'y'), {}});
    std::string big;
    // 8 MB and 17 bytes fill 16385 sectors of 512 bytes. One FAT sector covers 128 of them, so 129
    // are needed, and the header has room for 109. The odd 17 bytes leave the last sector partly
    // filled.
    for (int i = 0; i < 8 * 1024 * 1024 + 17; ++i) big += static_cast<char>(i * 7);
    root.push_back({"big", false, big, {}});  // needs more FAT sectors than the header holds
    ol::CfbEntry storage{"storage", true, {}, {}};
    // A directory sector of 512 bytes holds four entries, so 40 children spread the directory over
    // several sectors.
    for (int i = 0; i < 40; ++i)
        storage.children.push_back({"s" + std::to_string(i), false, std::to_string(i), {}});
    // Copies the storage, so its children have to be added before this line.
    root.push_back(storage);
    const std::string file = ol::BuildCompoundFile(root);
    // The same input must give the same bytes; the saved .msg files rely on this to be repeatable.
    EXPECT_EQ(file, ol::BuildCompoundFile(root));
    const auto streams = test::ReadCompoundFile(file);
    EXPECT_EQ(streams.at("small"), "abc");
    // An empty stream must still be listed; at() throws if it is missing.
    EXPECT_EQ(streams.at("empty"), "");
    EXPECT_EQ(streams.at("at the cutoff"), std::string(4096, 'x'));
    EXPECT_EQ(streams.at("below the cutoff"), std::string(4095, 'y'));
    EXPECT_EQ(streams.at("big"), big);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(streams.at("storage/s" + std::to_string(i)), std::to_string(i));
}

TEST(MsgFile, PropertiesRecipientsAttachmentsAndNames) {
    ol::MapiObject m;
    auto prop = [](std::uint32_t tag, std::string data) {
        ol::MapiProperty p;
        p.tag = tag;
        p.data = std::move(data);
        return p;
    };
    // The length is given because the UTF-16 text contains zero bytes, at which the string would
    // otherwise end.
    const std::string subject("H\0i\0", 4);
    m.properties.push_back(prop(0x0037001F, subject));
    m.properties.push_back(prop(0x00170003, Bytes({2, 0, 0, 0})));
    m.properties.push_back(prop(0x10090102, "rtf"));
    // Named properties are identified by their GUID and lid. The id 0x8005 is only the one used in
    // the source object, and the writer replaces it.
    ol::MapiProperty named = prop(0x8005001F, std::string("x\0", 2));
    named.named = true;
    named.guid = std::string("\x08\x20\x06\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
    named.lid = 0x8554;
    m.properties.push_back(named);
    ol::MapiObject r;
    r.properties.push_back(prop(0x3001001F, std::string("S\0", 2)));
    // Two recipients, so that the storage numbered 00000001 can be checked below.
    m.recipients = {r, r};
    ol::MapiObject a;
    a.properties.push_back(prop(0x3707001F, std::string("f\0", 2)));
    ol::MapiObject inner;
    inner.properties.push_back(prop(0x0037001F, std::string("I\0", 2)));
    a.embedded.push_back(inner);
    m.attachments = {a};

    const auto s = test::ReadCompoundFile(ol::BuildMsgFile(m));
    const std::string& props = s.at("__properties_version1.0");
    // A header of 32 bytes and one 16-byte entry for each of the four properties, 96 in all.
    // Recipients and attachments add no entries here, only the counts in the header.
    ASSERT_EQ(props.size(), 32u + 4 * 16);
    // The low byte of a little-endian count, which is enough for such small numbers.
    EXPECT_EQ(props[16], 2);  // recipient count
    EXPECT_EQ(props[20], 1);  // attachment count
    EXPECT_EQ(s.at("__substg1.0_0037001F"), subject);
    EXPECT_EQ(s.at("__substg1.0_10090102"), "rtf");
    EXPECT_EQ(s.at("__substg1.0_8000001F"), std::string("x\0", 2)) << "named ids are renumbered from 0x8000";
    // The first four bytes are the lid 0x8554, little-endian. The 6 is GUID index 3 shifted left
    // by one, with the low bit clear for a numeric name; indexes 1 and 2 are reserved, so 3 is the
    // first GUID in the stream. The last two bytes are property index 0, which matches the id
    // 0x8000.
    EXPECT_EQ(s.at("__nameid_version1.0/__substg1.0_00030102"), Bytes({0x54, 0x85, 0, 0, 0x06, 0, 0, 0}));
    EXPECT_EQ(s.at("__nameid_version1.0/__substg1.0_00020102"), named.guid);
    EXPECT_EQ(s.at("__recip_version1.0_#00000001/__substg1.0_3001001F"), std::string("S\0", 2));
    // The embedded message is a storage inside the attachment and repeats the layout of the top
    // level under that path.
    EXPECT_EQ(s.at("__attach_version1.0_#00000000/__substg1.0_3701000D/__substg1.0_0037001F"),
              std::string("I\0", 2));
    // The header of an embedded message is 24 bytes, 8 fewer than at the top level; the 16 are the
    // entry of its one property.
    EXPECT_EQ(s.at("__attach_version1.0_#00000000/__substg1.0_3701000D/__properties_version1.0").size(),
              24u + 16);
}

}  // namespace
}  // namespace pv
