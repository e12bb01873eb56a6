// The interchange formats on their own: cards through vCard and CSV and a
// tree through OPML and back; files made by other programs (written here by
// hand after the examples of their RFCs); hostile files; and the HTML page
// read back by a standard parser.
#include "shell/tools/interchange.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Printed and compared as whole cards.
std::ostream& operator<<(std::ostream& os, const XCard& c) {
  os << "[" << c.name << " | " << c.address[0] << " | " << c.address[1] << " | " << c.address[2] << " | " << c.phone
     << " | " << c.details << " |";
  for (const std::string& n : c.notes) os << " " << n << " /";
  return os << "]";
}

bool operator==(const XCard& a, const XCard& b) {
  return a.name == b.name && a.address[0] == b.address[0] && a.address[1] == b.address[1] &&
         a.address[2] == b.address[2] && a.phone == b.phone && a.details == b.details && a.notes == b.notes;
}

namespace {

// Cards of every kind of content: empty fields, the characters each format
// escapes, UTF-8, a line longer than a vCard line, free-text lines that
// stand for vCard properties (at the end, where a read puts them back).
std::vector<XCard> SampleCards() {
  XCard ann;
  ann.name = "Ann Smith";
  ann.address[0] = "12 High Street";
  ann.address[1] = "Springfield";
  ann.phone = "+44 20 7946 0000";
  ann.details = "met at the library";
  ann.notes = {"Likes tea; not coffee, ever.", "Back\\slash and \"quotes\"", "EMAIL: ann@example.org",
               "ORG: Smith, Jones & Co"};
  XCard empty;
  XCard wide;
  wide.name = "Jürgen Müller-Lüdenscheidt";
  wide.address[0] = std::string(40, 'x') + " Straße " + std::string(60, 'y') + " ü";
  wide.address[2] = "only the third";
  wide.details = "";
  wide.notes = {"", "a line after an empty one", "URL: https://example.org/a,b;c"};
  XCard commas;
  commas.name = "Doe, John; Jr.";
  commas.phone = "555,1234";
  commas.notes = {"line one", "line two, with a comma", "=3D looks quoted-printable"};
  return {ann, empty, wide, commas};
}

TEST(Vcard, CardsGoOutAndComeBackTheSame) {
  std::vector<XCard> cards = SampleCards();
  std::string text = VcardWrite(cards);
  // Lines end in CR LF and none is longer than 75 bytes.
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    EXPECT_LE(end - start, 75u) << text.substr(start, end - start);
  EXPECT_EQ(start, text.size()) << "the last line ends in CR LF";
  std::vector<XCard> back;
  XReadNotes notes;
  ASSERT_TRUE(VcardRead(text, &back, &notes)) << notes.error;
  ASSERT_EQ(back.size(), cards.size());
  for (size_t i = 0; i < cards.size(); i++) EXPECT_EQ(back[i], cards[i]) << i << "\n" << text;
}

TEST(Vcard, PropertiesOfTheFreeTextAreWrittenAsThemselves) {
  std::string text = VcardWrite({SampleCards()[0]});
  for (size_t fold; (fold = text.find("\r\n ")) != std::string::npos;) text.erase(fold, 3);  // unfolded
  for (const char* line : {"BEGIN:VCARD\r\nVERSION:4.0\r\n", "FN:Ann Smith\r\n", "ADR:;;12 High Street\\nSpringfield;;;;\r\n",
                           "TEL:+44 20 7946 0000\r\n", "EMAIL:ann@example.org\r\n", "ORG:Smith\\, Jones & Co\r\n",
                           "NOTE:met at the library\\nLikes tea\\; not coffee\\, ever.\\nBack\\\\slash and \"quotes\"\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

struct Fixture {
  const char* what;
  std::string file;
  std::vector<XCard> want;
  int binary = 0;
};

XCard Card(std::string name, std::vector<std::string> address, std::string phone, std::string details,
           std::vector<std::string> notes) {
  XCard c;
  c.name = name;
  for (size_t i = 0; i < address.size() && i < 3; i++) c.address[i] = address[i];
  c.phone = phone;
  c.details = details;
  c.notes = notes;
  return c;
}

TEST(Vcard, FilesOfOtherProgramsAreRead) {
  const std::vector<Fixture> fixtures = {
      {"4.0 after RFC 6350",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Simon Perreault\r\nN:Perreault;Simon;;;ing. jr,M.Sc.\r\n"
       "BDAY:--0203\r\nGENDER:M\r\nEMAIL;TYPE=work:simon.perreault@viagenie.ca\r\n"
       "TEL;VALUE=uri;TYPE=\"work,voice\";PREF=1:tel:+1-418-656-9254;ext=102\r\n"
       "ADR;TYPE=work:;Suite D2-630;2875 Laurier;\r\n Quebec;QC;G1V 2M2;Canada\r\n"
       "NOTE:This fax number is operational 0800 to 1715\\n EST\\, Mon-Fri.\r\nEND:VCARD\r\n",
       {Card("Simon Perreault", {"Suite D2-630", "2875 Laurier", "Quebec QC G1V 2M2, Canada"},
             "tel:+1-418-656-9254;ext=102", "This fax number is operational 0800 to 1715",
             {" EST, Mon-Fri.", "BDAY: --0203", "GENDER: M", "EMAIL: simon.perreault@viagenie.ca"})}},
      {"3.0 after RFC 2426, folded, with a photo",
       "BEGIN:vCard\r\nVERSION:3.0\r\nFN:Frank Dawson\r\nORG:Lotus Development Corporation\r\n"
       "ADR;TYPE=WORK,POSTAL,PARCEL:;;6544 Battleford Drive\r\n ;Raleigh;NC;27613-3502;U.S.A.\r\n"
       "TEL;TYPE=VOICE,MSG,WORK:+1-919-676-9515\r\nTEL;TYPE=FAX,WORK:+1-919-676-9564\r\n"
       "PHOTO;ENCODING=b;TYPE=JPEG:MIICajCCAdOgAwIBAgICBEUwDQYJKoZIhvcN\r\n AQEEBQAwdzELMAkGA1UEBhMCVVMxLDAqBgNV\r\n"
       "EMAIL;TYPE=INTERNET,PREF:Frank_Dawson@Lotus.com\r\nURL:http://home.earthlink.net/~fdawson\r\nEND:vCard\r\n",
       {Card("Frank Dawson", {"6544 Battleford Drive", "Raleigh NC 27613-3502", "U.S.A."}, "+1-919-676-9515", "",
             {"ORG: Lotus Development Corporation", "TEL: +1-919-676-9564", "EMAIL: Frank_Dawson@Lotus.com",
              "URL: http://home.earthlink.net/~fdawson"})},
       1},
      {"2.1 with quoted-printable Latin-1, a group, LF line ends and no FN",
       "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1:M\xFCller;J\xFCrgen\nitem1.TEL;CELL:555-0100\n"
       "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Gr=FC=DFe an=0D=0Aalle=\nund so weiter\n"
       "PHOTO;BASE64:\n  iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlE\n\nEND:VCARD\n",
       {Card("J\xC3\xBCrgen M\xC3\xBCller", {}, "555-0100", "Gr\xC3\xBC\xC3\x9F" "e an", {"alleund so weiter"})},
       1},
      {"two cards, a byte-order mark, an unknown property kept",
       "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:One\r\nX-SKYPE:one.sky\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Two;;;;\r\nEND:VCARD\r\n",
       {Card("One", {}, "", "", {"X-SKYPE: one.sky"}), Card("Two", {}, "", "", {})}},
  };
  for (const Fixture& f : fixtures) {
    std::vector<XCard> cards;
    XReadNotes notes;
    ASSERT_TRUE(VcardRead(f.file, &cards, &notes)) << f.what << ": " << notes.error;
    ASSERT_EQ(cards.size(), f.want.size()) << f.what;
    for (size_t i = 0; i < cards.size(); i++) EXPECT_EQ(cards[i], f.want[i]) << f.what;
    EXPECT_EQ(notes.binary_left_out, f.binary) << f.what;
  }
}

TEST(Vcard, WhatHoldsNoCardIsRefusedWithItsReason) {
  for (const std::string& bytes : {std::string(""), std::string("hello\r\n"), std::string("BEGIN:VCARD\r\nFN:x\r\n"),
                                   std::string(10 << 20, 'a')}) {
    std::vector<XCard> cards;
    XReadNotes notes;
    EXPECT_FALSE(VcardRead(bytes, &cards, &notes));
    EXPECT_NE(notes.error.find("no card"), std::string::npos) << notes.error;
  }
}

// ---- CSV ------------------------------------------------------------------------------

TEST(Csv, CardsGoOutAndComeBackTheSame) {
  std::vector<XCard> cards = SampleCards();
  std::string text = CsvWrite(cards);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "Name,Address 1,Address 2,Address 3,Phone,Details,Notes");
  std::vector<XCard> back;
  XReadNotes notes;
  ASSERT_TRUE(CsvRead(text, &back, &notes)) << notes.error;
  ASSERT_EQ(back.size(), cards.size());
  for (size_t i = 0; i < cards.size(); i++) EXPECT_EQ(back[i], cards[i]) << i << "\n" << text;
}

TEST(Csv, ColumnsAreFoundByTheirNamesAndOthersKept) {
  const std::string file =
      "\xEF\xBB\xBF" "phone,E-mail, NAME ,Notes\n"
      "555-1,\"a@b.c\",\"Smith, Ann\",\"first\nsecond \"\"quoted\"\"\"\n"
      ",,,\n"
      "555-2,,Bob\r\n";
  std::vector<XCard> cards;
  XReadNotes notes;
  ASSERT_TRUE(CsvRead(file, &cards, &notes)) << notes.error;
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0], Card("Smith, Ann", {}, "555-1", "", {"first", "second \"quoted\"", "E-mail: a@b.c"}));
  EXPECT_EQ(cards[1], Card("", {}, "", "", {}));
  EXPECT_EQ(cards[2], Card("Bob", {}, "555-2", "", {}));
}

TEST(Csv, BrokenFilesAreRefusedWithTheirReason) {
  struct Case {
    std::string file;
    const char* reason;
  };
  for (const Case& c : {Case{"Name,Phone\n\"Ann,555\n", "never closed"}, Case{"", "no header"},
                        Case{"Colour,Size\nred,3\n", "names none of the columns"}}) {
    std::vector<XCard> cards;
    XReadNotes notes;
    EXPECT_FALSE(CsvRead(c.file, &cards, &notes));
    EXPECT_NE(notes.error.find(c.reason), std::string::npos) << notes.error;
  }
}

// ---- OPML ---------------------------------------------------------------------------------

XItem Doc(std::string name, std::string text) {
  XItem d;
  d.kind = x_document;
  d.name = name;
  d.text = text;
  return d;
}

XItem Menu(std::string name, std::vector<XItem> children) {
  XItem m;
  m.kind = x_menu;
  m.name = name;
  m.children = children;
  return m;
}

std::string Shape(const XItem& item, int depth = 0) {
  std::string out = std::string(static_cast<size_t>(depth) * 2, ' ') + (item.kind == x_menu ? "+ " : "- ") + item.name;
  if (item.kind != x_menu) out += " [" + item.text + "]";
  out += "\n";
  for (const XItem& c : item.children) out += Shape(c, depth + 1);
  return out;
}

TEST(Opml, ATreeGoesOutAndComesBackWithItsNamesAndTexts) {
  XItem top = Menu("Home & <Garden>", {Doc("Roses \"red\"", "Prune in March.\nFeed in May & June.\n"),
                                       Menu("Tools", {Doc("Spade", "x\n"), Menu("Empty", {})}),
                                       Doc("Ünïcode ☃", "Tabs\tand 'quotes' <b>not bold</b>\n")});
  std::string text = OpmlWrite(top);
  EXPECT_EQ(text.find("<b>"), std::string::npos) << "markup in a text is escaped";
  XItem back;
  XReadNotes notes;
  ASSERT_TRUE(OpmlRead(text, &back, &notes)) << notes.error << "\n" << text;
  // An empty sub-menu has no children in an outline: it comes back a document.
  XItem want = top;
  want.children[1].children[1] = Doc("Empty", "");
  EXPECT_EQ(Shape(back), Shape(Menu("", want.children))) << text;
}

TEST(Opml, ProgramsAndCardsGoOutAsTextAndNeverComeBackAsPrograms) {
  XItem prog;
  prog.kind = x_program;
  prog.name = "Backup";
  prog.text = "tar czf /tmp/b.tgz ~\necho done\n";
  XItem card;
  card.kind = x_card;
  card.name = "Ann";
  card.card = Card("Ann", {"1 Road"}, "555", "", {"EMAIL: a@b"});
  XItem back;
  XReadNotes notes;
  ASSERT_TRUE(OpmlRead(OpmlWrite(Menu("Top", {prog, card})), &back, &notes)) << notes.error;
  ASSERT_EQ(back.children.size(), 2u);
  EXPECT_EQ(back.children[0].kind, x_document);
  EXPECT_EQ(back.children[0].text, prog.text);
  EXPECT_EQ(back.children[1].kind, x_document);
  EXPECT_EQ(back.children[1].text, "Name: Ann\nAddress: 1 Road\nPhone: 555\nEMAIL: a@b\n");
}

TEST(Opml, AnOutlineOfAnotherProgramIsRead) {
  const std::string file =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<opml version=\"1.0\"><head><title>t</title></head>\n"
      "<body><outline title=\"Caf\xE9\" _note=\"a&#10;b\"><outline text=\"Inner\"/></outline>"
      "<outline text=\"Plain\"/></body></opml>";
  XItem back;
  XReadNotes notes;
  ASSERT_TRUE(OpmlRead(file, &back, &notes)) << notes.error;
  EXPECT_EQ(Shape(back), "+ \n  + Caf\xC3\xA9\n    - Caf\xC3\xA9 [a\nb\n]\n    - Inner []\n  - Plain []\n");
}

TEST(Opml, HostileFilesAreRefusedOrReadSafely) {
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
  for (int i = 1; i < 10; i++)
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"" + std::string("&lol") + (i > 1 ? std::to_string(i - 1) : "") +
              ";&lol" + (i > 1 ? std::to_string(i - 1) : "") + ";\">\n";
  laughs += "]>\n<opml><body><outline text=\"&lol9;\"/></body></opml>";
  std::string deep = "<opml><body>";
  for (int i = 0; i < 200; i++) deep += "<outline text=\"d\">";
  struct Case {
    const char* what;
    std::string file;
    const char* reason;  // nullptr: read
  };
  const std::vector<Case> cases = {
      {"unclosed", "<opml><body><outline text=\"a\">", "not sound XML"},
      {"not XML at all", "just words", "not sound XML"},
      {"entities", laughs, "declares entities"},
      {"too deep", deep, "more than 100 levels"},
      {"invalid UTF-8", "<opml><body><outline text=\"\xFF\xFE\"/></body></opml>", "not sound XML"},
      {"a 10 MB note", "<opml><body><outline text=\"big\" _note=\"" + std::string(10 << 20, 'n') + "\"/></body></opml>",
       nullptr},
  };
  for (const Case& c : cases) {
    XItem back;
    XReadNotes notes;
    bool read = OpmlRead(c.file, &back, &notes);
    EXPECT_EQ(read, c.reason == nullptr) << c.what << ": " << notes.error;
    if (c.reason) {
      EXPECT_NE(notes.error.find(c.reason), std::string::npos) << c.what << ": " << notes.error;
    }
  }
}

// ---- Markdown and HTML ---------------------------------------------------------------------

TEST(Markdown, HeadingsParagraphsListsAndCodeWithMarkupEscaped) {
  XItem prog;
  prog.kind = x_program;
  prog.name = "Run";
  prog.text = "echo ```\nls\n";
  XItem card;
  card.kind = x_card;
  card.name = "Ann";
  card.card = Card("Ann *B*", {}, "555", "", {});
  std::string md = MarkdownWrite(Menu("Top", {Doc("# Not a heading", "One _two_ [three](x).\nSecond.\n"), card, prog}));
  EXPECT_EQ(md,
            "# Top\n\n"
            "## \\# Not a heading\n\nOne \\_two\\_ \\[three\\]\\(x\\)\\.\n\nSecond\\.\n\n"
            "## Ann\n\n- Name: Ann \\*B\\*\n- Phone: 555\n\n"
            "## Run\n\n````sh\necho ```\nls\n````\n");
}

// The page parsed by Python's standard HTML parser: every name and text is
// there as text, and nothing typed became an element.
TEST(Html, AStandardParserFindsEveryTextAndNoElementTyped) {
  if (std::system("python3 -c 'import html.parser' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  XItem card;
  card.kind = x_card;
  card.name = "Ann <script>alert(1)</script>";
  card.card = Card("Ann <script>alert(1)</script>", {"1 & 2 Road"}, "555", "", {"\"quoted\" 'single'"});
  XItem top = Menu("Top & Co", {Doc("Letter <b>", "Dear all,\nSee you & yours.\n"), Menu("Sub", {card})});
  char path[] = "/tmp/zub_html_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << HtmlWrite(top);
  std::string cmd = std::string("python3 -c '\n"
                                "import html.parser, sys\n"
                                "class P(html.parser.HTMLParser):\n"
                                "    def __init__(s):\n"
                                "        super().__init__(); s.tags = set(); s.text = []\n"
                                "    def handle_starttag(s, t, a): s.tags.add(t)\n"
                                "    def handle_data(s, d): s.text.append(d)\n"
                                "p = P(); p.feed(open(sys.argv[1], encoding=\"utf-8\").read())\n"
                                "print(\" \".join(sorted(p.tags))); print(\"|\".join(p.text))\n"
                                "' ") +
                    path;
  FILE* out = popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string result;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) result.append(buf, n);
  EXPECT_EQ(pclose(out), 0);
  std::remove(path);
  std::string tags = result.substr(0, result.find('\n'));
  EXPECT_EQ(tags, "body dd details dl dt head html meta p style summary title") << result;
  for (const char* text : {"Top & Co", "Letter <b>", "Dear all,", "See you & yours.", "Sub",
                           "Ann <script>alert(1)</script>", "1 & 2 Road", "555", "\"quoted\" 'single'"})
    EXPECT_NE(result.find(text), std::string::npos) << text << "\n" << result;
}

}  // namespace
