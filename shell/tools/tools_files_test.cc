// Tests of export, import and print: the names, the text export, the
// export to a directory and the import back (the round trip of a whole
// sub-tree), the safety of names in both directions, the print through a
// stand-in spooler, and ZUB_UTIL started in the shell's place.
#include "shell/tools/tools_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/dosdir.h"
#include "platform/dosfile.h"
#include "platform/input.h"
#include "shell/editor/clipboard.h"
#include "shell/menu/batch.h"
#include "shell/editor/editor.h"
#include "shell/screen/io_prompt.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/tools/tools.h"
#include "shell/screen/helpers.h"
#include "shell/menu/items.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"

namespace {

const std::string kMarker = "\xFF";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string StreamBytes(handle h) {
  mpointer m = open_object(h);
  if (!m) return "";
  LargeObject* L = LargeOpen(m);
  unsigned size = LargeSize(L);
  std::string bytes(size, '\0');
  LargeRead(L, bytes.data(), size);
  LargeClose(L);
  return bytes;
}

ItemType KindOf(handle h) {
  mpointer m = open_object(h);
  if (!m) return unallocated;
  ItemType k = obj_type(m);
  free_object(m);
  return k;
}

// The stored tree below h as text: one line per entry, indented by depth,
// with its kind and, for a text, its stored bytes after the header.
std::string TreeText(handle h, int depth = 0) {
  std::string out;
  for (const StoredEntry& e : ReadStoredMenu(h).entries) {
    out += std::string(2 * static_cast<size_t>(depth), ' ') + e.name;
    if (IsLink(e.h)) {
      out += " (link)\n";
      continue;
    }
    ItemType kind = KindOf(e.h);
    out += " kind " + std::to_string(kind);
    if (kind == sub_menu) {
      out += "\n" + TreeText(e.h, depth + 1);
    } else {
      std::string bytes = StreamBytes(e.h);
      if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
      out += " [" + (bytes.size() > 3 ? bytes.substr(3) : bytes) + "]\n";
    }
  }
  return out;
}

class FilesTest : public ShellFileTest {
 protected:
  void TearDown() override {
    DialogueWaitHook = nullptr;
    PrintLineHook = nullptr;
    DirOpenAt = saved_openat_;
    ProcessExec = saved_exec_;
    if (had_path_) setenv("PATH", saved_path_.c_str(), 1);
    ShellFileTest::TearDown();
  }
  void SetUp() override {
    ShellFileTest::SetUp();
    saved_openat_ = DirOpenAt;
    saved_exec_ = ProcessExec;
    const char* p = getenv("PATH");
    had_path_ = p != nullptr;
    if (p) saved_path_ = p;
  }
  handle Doc(const std::vector<std::string>& lines) { return MakeTextItem(document, lines); }
  // Carries out a tool on the item h with the file name, keys answering
  // its messages.
  void Carry(tool_type op, handle h, const std::string& filename, std::vector<std::string> keys = {},
             bool answer_messages = true) {
    if (answer_messages)
      for (int k = 0; k < 4; k++) keys.push_back(" ");
    Script(keys);
    tool.operation = op;
    tool.h = h;
    my_strncpy(tool.filename, filename.c_str(), sizeof tool.filename - 1);
    DoTools();
  }
  // Imports path on a new line at the end of the sub-menu in memory, as
  // the navigator inserts it: the new line's handle.
  handle ImportHere(const std::string& path, std::vector<std::string> keys = {}) {
    menu_node* last = menu_root->next;  // the separator under the Esc line
    size_t index = 0;
    while (last->next && last->next->status == line_item) {
      last = last->next;
      index++;
    }
    size_t before = ListedEntries().size();
    menu_current = AddMenuEntry(last, MakeZubName(path.c_str()), null_handle, 0);
    Carry(to_import, null_handle, path, keys);
    std::vector<StoredEntry> listed = ListedEntries();
    return listed.size() > before ? listed[index].h : null_handle;
  }
  std::string Sound() { return Problems() + TreeProblems(); }
  decltype(DirOpenAt) saved_openat_ = nullptr;
  decltype(ProcessExec) saved_exec_ = nullptr;
  bool had_path_ = false;
  std::string saved_path_;
};

// ---- names -----------------------------------------------------------------------

TEST(FileNames, ExtensionsDecideTheFormat) {
  struct Case {
    const char* name;
    extension_type ext;
  };
  const Case cases[] = {
      {"LETTER", ext_unknown},        {"LETTER.", ext_none},     {"A.ADR", ext_adr},
      {"A.ASC", ext_asc},             {"A.A1", ext_asc},         {"A.exe", ext_other_software},
      {"A.Bat", ext_other_software},  {"DATA.zub", ext_zub},     {"A.TXT", ext_txt},
      {"A.DOC", ext_txt},             {"C:\\DIR.X\\FILE", ext_unknown}, {"dir.x/file", ext_unknown},
      {"A.EXEC", ext_txt},            {"A.adr", ext_adr},        {"A.ADRX", ext_asc},
  };
  for (const Case& c : cases) EXPECT_EQ(GetExtension(c.name), c.ext) << c.name;
}

// The name proposed for an export is the whole item name, then the
// kind's extension (a sub-menu's ends with the dot that makes the export a
// directory); only what a typed name would read as more than a name
// changes: "/" and "\\", a drive's colon, a leading dot.
TEST(FileNames, DosNamesFromItemNames) {
  struct Case {
    const char* item;
    ItemType kind;
    const char* dos;
  };
  const Case cases[] = {
      {"My letter: to Bob", document, "My letter: to Bob.txt"},
      {"Accounts 1993", sub_menu, "Accounts 1993."},
      {"A+B", address, "A+B.adr"},
      {"", document, "zub-expo.txt"},
      {"", sub_menu, "zub-expo."},
      {"Backup", batch_file, "Backup.prg"},
      {"Gr\x94\xE1" "e", document, "Gr\x94\xE1" "e.txt"},  // CP437 letters stay
      {"..", document, "_..txt"},
      {"../etc", sub_menu, "_._etc."},
      {"a/b\\c", document, "a_b_c.txt"},
      {"/", document, "_.txt"},
      {"C:x", document, "C_x.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(MakeDosName(c.item, c.kind)), c.dos) << c.item;
}

TEST(FileNames, ItemNamesFromFileNames) {
  struct Case {
    const char* file;
    const char* item;
  };
  const Case cases[] = {
      {"LETTERS.TXT", "Letters"}, {"BUDGET.WKS", "Budget.wks"}, {"c:\\notes\\plan", "C:\\notes\\plan"},
      {"CARD.ADR", "Card"},       {"PROG.PRG", "Prog.prg"},         {"NOTES.ASC", "Notes"},
      {"Books.", "Books"},       {"gr\x94\xE1" "e.txt", "Gr\x94\xE1" "e"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(MakeZubName(c.file)), c.item) << c.file;
}

// The manifest reads back what it wrote, names with tabs, line ends and
// letters of the code page included; records that could name something
// outside the top, and lines it does not know, are passed over.
TEST(FileNames, TheManifestReadsBackWhatItWrote) {
  Manifest m;
  m.top_name = "Top\x94";
  ManifestEntry item;
  item.dir = ".";
  item.file = "a b.txt";
  item.kind = batch_file;
  item.width = 33;
  item.name = "a\tb\x01\xE1";
  ManifestEntry link;
  link.link = true;
  link.dir = "Sub";
  link.target = "Sub/x.adr";
  link.name = "To x";
  m.entries = {item, link};
  Manifest back;
  ASSERT_TRUE(ParseManifest(ManifestText(m), &back));
  EXPECT_EQ(back.top_name, m.top_name);
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[0].name, item.name);
  EXPECT_EQ(back.entries[0].kind, batch_file);
  EXPECT_EQ(back.entries[0].width, 33);
  EXPECT_TRUE(back.entries[1].link);
  EXPECT_EQ(back.entries[1].target, "Sub/x.adr");
  std::string text = "zub-tree 1\n"
                     "item\t../up\tx.txt\tdocument\t76\tX\n"
                     "item\t.\t..\tmenu\t0\tY\n"
                     "link\t.\t/etc/passwd\tZ\n"
                     "link\t.\ta//b\tZ\n"
                     "item\t.\tok.txt\tspreadsheet\t76\tW\n"
                     "something\tnew\n"
                     "item\t.\tok.txt\tdocument\t76\tOK\n";
  ASSERT_TRUE(ParseManifest(text, &back));
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(back.entries[0].name, "OK");
  EXPECT_FALSE(ParseManifest("not a manifest\n", &back));
}

// ---- export to one text file -------------------------------------------------------

TEST_F(FilesTest, TextExportJoinsParagraphsForTxtAndKeepsLinesForAsc) {
  handle doc = Doc({"first line" + kMarker, "second"});
  handle card = MakeTextItem(address, {"Ann", "", "", "", "", "", "notes"});
  handle menu = MakeSubMenu(this_menu, {{"Doc", doc}, {"Card", card}, {"Again", AsLink(doc)}});
  Carry(to_export, doc, "X.TXT");
  EXPECT_EQ(ReadFile(dir_ + "/X.TXT"), "first line second\n\n");
  Carry(to_export, doc, "X.ASC");
  EXPECT_EQ(ReadFile(dir_ + "/X.ASC"), "first line \nsecond\n\n");
  // A sub-menu: each owned text in order, an empty line after each; the
  // link is not written.
  Carry(to_export, menu, "ALL.TXT");
  EXPECT_EQ(ReadFile(dir_ + "/ALL.TXT"), "first line second\n\nAnn\n\n\n\n\n\nnotes\n\n");
}

// Every code page byte past ASCII, the first of them included, and the
// house at 0x7F leave as their UTF-8 faces, and come back as the same bytes.
TEST_F(FilesTest, TextExportWritesTheCodePageAsUtf8FromItsFirstByte) {
  struct Case {
    const char* stored;
    const char* written;
  };
  const Case cases[] = {
      {"\x80", "\xC3\x87"},      // the first: C cedilla
      {"\x7F", "\xE2\x8C\x82"},  // the house
      {"\x81", "\xC3\xBC"},
      {"\xFE", "\xE2\x96\xA0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    handle doc = Doc({std::string("a") + c.stored + "b"});
    std::string file = "CP" + std::to_string(n++) + ".TXT";
    Carry(to_export, doc, file);
    EXPECT_EQ(ReadFile(dir_ + "/" + file), std::string("a") + c.written + "b\n\n") << c.written;
    handle back = ImportHere(file);
    ASSERT_FALSE(IsNullHandle(back));
    EXPECT_EQ(StreamBytes(back).substr(3, 3), std::string("a") + c.stored + "b") << c.written;
  }
}

// A word cut (a word longer than the width, broken without a blank) is
// joined with nothing by ".TXT" and written as nothing before the line end
// by ".ASC"; neither writes its marker.
TEST_F(FilesTest, TextExportJoinsAWordCutWithNothing) {
  handle doc = Doc({"supercalifragilistic\x1F", "expialidocious end"});
  Carry(to_export, doc, "X.TXT");
  EXPECT_EQ(ReadFile(dir_ + "/X.TXT"), "supercalifragilisticexpialidocious end\n\n");
  Carry(to_export, doc, "X.ASC");
  EXPECT_EQ(ReadFile(dir_ + "/X.ASC"), "supercalifragilistic\nexpialidocious end\n\n");
}

TEST_F(FilesTest, TextExportThatCannotCreateItsFileSaysSo) {
  handle doc = Doc({"x"});
  StartRecordingScreens();
  Carry(to_export, doc, "no/such/dir/X.TXT");
  EXPECT_TRUE(WasShown("Couldn't open"));
  EXPECT_TRUE(WasShown("/no/such/dir/X.TXT"));
  EXPECT_TRUE(WasShown("No such file or directory"));
}

// An export asks before it writes over a file or directory that exists,
// naming it; Esc or No leaves it as it was.
TEST_F(FilesTest, AnExportAsksBeforeWritingOverWhatExists) {
  handle doc = Doc({"new"});
  handle menu = MakeSubMenu(this_menu, {{"Note", Doc({"new note"})}});
  AddEntry("Doc", doc);
  AddEntry("Menu", menu);
  WriteFile(dir_ + "/X.TXT", "old");
  ASSERT_EQ(mkdir((dir_ + "/M").c_str(), 0777), 0);
  WriteFile(dir_ + "/M/Note.txt", "old note");
  struct Case {
    handle h;
    const char* typed;
    std::string key;
  };
  for (const Case& c : {Case{doc, "X.TXT", kEsc}, Case{doc, "X.TXT", "n"}, Case{menu, "M", kEsc}, Case{menu, "M", "n"}}) {
    StartRecordingScreens();
    Carry(to_export, c.h, c.typed, {c.key}, false);
    EXPECT_TRUE(WasShown(std::string(c.typed) + " exists. Write over it?")) << c.typed;
    EXPECT_EQ(ReadFile(dir_ + "/X.TXT"), "old");
    EXPECT_EQ(ReadFile(dir_ + "/M/Note.txt"), "old note");
  }
  Carry(to_export, doc, "X.TXT", {"y"});
  EXPECT_EQ(ReadFile(dir_ + "/X.TXT"), "new\n\n");
  Carry(to_export, menu, "M", {"y"});
  EXPECT_EQ(ReadFile(dir_ + "/M/Note.txt"), "new note\n");
  // A name with letters of the code page names its UTF-8 file.
  handle gross = MakeSubMenu(this_menu, {{"Note", Doc({"new"})}});
  AddEntry("Gr\x94\xE1" "e", gross);
  ASSERT_EQ(mkdir((dir_ + "/Gr\xC3\xB6\xC3\x9F" "e").c_str(), 0777), 0);
  StartRecordingScreens();
  Carry(to_export, gross, "Gr\x94\xE1" "e.", {kEsc}, false);
  EXPECT_TRUE(WasShown("e exists. Write over it?"));
  EXPECT_FALSE(DosExists((dir_ + "/Gr\xC3\xB6\xC3\x9F" "e/Note.txt").c_str()));
  // What does not exist is written without a question.
  StartRecordingScreens();
  Carry(to_export, doc, "Y.TXT");
  EXPECT_FALSE(WasShown("exists. Write over it?"));
  EXPECT_EQ(ReadFile(dir_ + "/Y.TXT"), "new\n\n");
}

// A name typed with letters of the code page names the file that shows
// them: the file system's names are UTF-8.
TEST_F(FilesTest, TypedNamesWithLettersOfTheCodePageAreUtf8OnDisk) {
  handle doc = Doc({"gross"});
  AddEntry("Doc", doc);
  Carry(to_export, doc, "Gr\x94\xE1" "e.txt");
  EXPECT_EQ(ReadFile(dir_ + "/Gr\xC3\xB6\xC3\x9F" "e.txt"), "gross\n\n");
  ASSERT_EQ(mkdir((dir_ + "/\xC3\x84rger").c_str(), 0777), 0);
  WriteFile(dir_ + "/\xC3\x84rger/a.txt", "a\n");
  EXPECT_STREQ(ImportedItemName("\x8Erger"), "\x8Erger");
  handle r = ImportHere("\x8Erger");
  ASSERT_FALSE(IsNullHandle(r));
  EXPECT_EQ(TreeText(r), "A kind 3 [a\n]\n");
}

TEST_F(FilesTest, RefusedExtensionsWriteNothingAndAddNothing) {
  handle doc = Doc({"x"});
  AddEntry("Doc", doc);
  WriteFile(dir_ + "/TOOL.EXE", "binary");
  StartRecordingScreens();
  Carry(to_export, doc, "OUT.EXE");
  EXPECT_TRUE(WasShown("Illegal Extension"));
  EXPECT_FALSE(DosExists("OUT.EXE"));
  EXPECT_TRUE(IsNullHandle(ImportHere("TOOL.EXE")));
  EXPECT_EQ(ListedEntries().size(), 1u);
  EXPECT_TRUE(StoredAsListed());
}

// ---- export to a directory ----------------------------------------------------------

TEST_F(FilesTest, DocumentToAPlainNameKeepsTheMarkerInItsFile) {
  handle doc = Doc({"first line" + kMarker, "second"});
  Carry(to_export, doc, "X");
  EXPECT_EQ(ReadFile(dir_ + "/X.txt"), "first line\xC2\xA0\nsecond\n");
}

TEST_F(FilesTest, SubMenuToADirectoryPathMakesOneFilePerOwnedEntry) {
  handle letter = Doc({"Dear Bob,"});
  handle card = MakeTextItem(address, {"Bob"});
  handle inner = MakeSubMenu(null_handle, {{"Old", Doc({"old"})}});
  handle books = MakeSubMenu(this_menu, {{"Letter", letter}, {"Card", card}, {"Inner", inner},
                                         {"Linked", AsLink(letter)}});
  ASSERT_EQ(mkdir((dir_ + "/OUT").c_str(), 0777), 0);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  Carry(to_export, books, "OUT\\BOOKS");
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
  EXPECT_EQ(ReadFile(dir_ + "/OUT/BOOKS/Letter.txt"), "Dear Bob,\n");
  EXPECT_EQ(ReadFile(dir_ + "/OUT/BOOKS/Card.adr"), "Bob\n");
  EXPECT_EQ(ReadFile(dir_ + "/OUT/BOOKS/Inner/Old.txt"), "old\n");
  int fd = DosOpenDirectory((dir_ + "/OUT/BOOKS").c_str());
  std::vector<DosDirEntry> listing;
  ASSERT_TRUE(DosListDirectory(fd, &listing));
  close(fd);
  ASSERT_EQ(listing.size(), 4u);  // the link made no file
  EXPECT_EQ(listing[0].name, "Letter.txt");
  EXPECT_EQ(listing[1].name, "Card.adr");
  EXPECT_EQ(listing[2].name, "Inner");
  EXPECT_EQ(listing[3].name, ".zub-tree");
}

TEST_F(FilesTest, NamesMadeFromItemsNeverLeaveTheChosenDirectory) {
  handle evil = MakeSubMenu(this_menu, {{"..", Doc({"a"})},
                                        {"../../escaped", Doc({"b"})},
                                        {"..\\..\\escaped", Doc({"c"})},
                                        {"/tmp/escaped", Doc({"d"})},
                                        {"..", MakeSubMenu(null_handle, {{"..", Doc({"e"})}})}});
  ASSERT_EQ(mkdir((dir_ + "/OUT").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/OUT/IN").c_str(), 0777), 0);
  Carry(to_export, evil, "OUT/IN/EVIL");
  // Everything made lies in OUT/IN/EVIL; nothing beside it or above.  A
  // backslash is a letter of a file name here.
  std::string found;
  // (The data file's journal and history beside it are the store's.)
  FILE* p = popen(("cd '" + dir_ + "' && find . -mindepth 1 ! -name 'ZUB.ZUB-*' | LC_ALL=C sort").c_str(), "r");
  char buf[512];
  while (fgets(buf, sizeof buf, p)) found += buf;
  pclose(p);
  EXPECT_EQ(found,
            "./OUT\n./OUT/IN\n./OUT/IN/EVIL\n./OUT/IN/EVIL/.zub-tree\n./OUT/IN/EVIL/_.\n./OUT/IN/EVIL/_..txt\n./OUT/IN/EVIL/_./_..txt\n"
            "./OUT/IN/EVIL/_.\\..\\escaped.txt\n./OUT/IN/EVIL/_._.._escaped.txt\n./OUT/IN/EVIL/_tmp_escaped.txt\n"
            "./ZUB.ZUB\n");
  EXPECT_EQ(ReadFile(dir_ + "/OUT/IN/EVIL/_tmp_escaped.txt"), "d\n");
  EXPECT_EQ(ReadFile(dir_ + "/OUT/IN/EVIL/_./_..txt"), "e\n");
  struct stat st;
  EXPECT_NE(stat("/tmp/escaped.txt", &st), 0);
}

// Names made only of characters a file name cannot begin with or hold
// still give a visible file or directory each, and the sub-tree of each
// is written and comes back.
TEST_F(FilesTest, ItemsNamedOnlyByUnfitCharactersAreWrittenVisibly) {
  handle menu = MakeSubMenu(this_menu, {{"+", Doc({"plus"})},
                                        {":", MakeSubMenu(null_handle, {{"In colon", Doc({"c"})}})},
                                        {".", MakeSubMenu(null_handle, {{"In dot", Doc({"d"})}})},
                                        {"..", Doc({"dots"})}});
  AddEntry("M", menu);
  Carry(to_export, menu, "M");
  int fd = DosOpenDirectory((dir_ + "/M").c_str());
  ASSERT_GE(fd, 0);
  std::vector<DosDirEntry> listing;
  ASSERT_TRUE(DosListDirectory(fd, &listing));
  close(fd);
  std::vector<std::string> visible;
  for (const DosDirEntry& e : listing)
    if (e.name[0] != '.') visible.push_back(e.name);
  EXPECT_EQ(visible.size(), 4u);
  handle back = ImportHere("M");
  ASSERT_FALSE(IsNullHandle(back));
  std::vector<StoredEntry> entries = ReadStoredMenu(back).entries;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(TreeText(entries[1].h), "In colon kind 3 [c\n]\n");
  EXPECT_EQ(TreeText(entries[2].h), "In dot kind 3 [d\n]\n");
  EXPECT_EQ(Sound(), "");
}

TEST_F(FilesTest, AnExistingLinkOfTheSameNameIsNotWrittenThrough) {
  handle doc = Doc({"new text"});
  handle menu = MakeSubMenu(this_menu, {{"Target", doc}});
  ASSERT_EQ(mkdir((dir_ + "/OUT").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/OUT/M").c_str(), 0777), 0);
  WriteFile(dir_ + "/precious", "keep me");
  ASSERT_EQ(symlink((dir_ + "/precious").c_str(), (dir_ + "/OUT/M/Target.txt").c_str()), 0);
  StartRecordingScreens();
  Carry(to_export, menu, "OUT/M", {"y"});
  EXPECT_EQ(ReadFile(dir_ + "/precious"), "keep me");
  EXPECT_TRUE(WasShown("Disk error:"));
}

TEST_F(FilesTest, ItemsOfTheSameFileNameInOneExportAreAllKept) {
  handle menu = MakeSubMenu(this_menu, {{"Accounts 1993", Doc({"93"})},
                                        {"Accounts 1994", Doc({"94"})},
                                        {"Accounts", Doc({"plain"})},
                                        {"Accounts", MakeSubMenu(null_handle, {{"Inner", Doc({"i"})}})}});
  Carry(to_export, menu, "M");
  EXPECT_EQ(ReadFile(dir_ + "/M/Accounts 1993.txt"), "93\n");
  EXPECT_EQ(ReadFile(dir_ + "/M/Accounts 1994.txt"), "94\n");
  EXPECT_EQ(ReadFile(dir_ + "/M/Accounts.txt"), "plain\n");
  EXPECT_EQ(ReadFile(dir_ + "/M/Accounts/Inner.txt"), "i\n");  // a directory: another name
}

// Names that differ only in case are taken as the same, since the
// directory may be on a file system that does not tell them apart.
TEST_F(FilesTest, NamesTakenTwiceGetANumber) {
  handle menu = MakeSubMenu(this_menu, {{"Note", Doc({"1"})}, {"note", Doc({"2"})}, {"Note", Doc({"3"})},
                                        {"Note~2", Doc({"4"})}, {"Note.txt", MakeSubMenu(null_handle, {})}});
  Carry(to_export, menu, "M");
  EXPECT_EQ(ReadFile(dir_ + "/M/Note.txt"), "1\n");
  EXPECT_EQ(ReadFile(dir_ + "/M/note~2.txt"), "2\n");
  EXPECT_EQ(ReadFile(dir_ + "/M/Note~3.txt"), "3\n");
  EXPECT_EQ(ReadFile(dir_ + "/M/Note~2~2.txt"), "4\n");
  EXPECT_TRUE(DosIsDirectory((dir_ + "/M/Note.txt~2").c_str()));
}

TEST_F(FilesTest, ExistingFilesOfAnEarlierExportAreReplaced) {
  handle menu = MakeSubMenu(this_menu, {{"Note", Doc({"second"})}});
  ASSERT_EQ(mkdir((dir_ + "/M").c_str(), 0777), 0);
  WriteFile(dir_ + "/M/Note.txt", "first, and longer");
  Carry(to_export, menu, "M", {"y"});
  EXPECT_EQ(ReadFile(dir_ + "/M/Note.txt"), "second\n");
}

// ---- import --------------------------------------------------------------------------

TEST_F(FilesTest, ADirectoryBecomesASubMenuInTheOrderItsEntriesWereMade) {
  ASSERT_EQ(mkdir((dir_ + "/D").c_str(), 0777), 0);
  WriteFile(dir_ + "/D/LETTER.TXT", "Dear\n");
  WriteFile(dir_ + "/D/CARD.ADR", "Ann\n");
  WriteFile(dir_ + "/D/PROG.EXE", "MZ");
  ASSERT_EQ(mkdir((dir_ + "/D/OLD").c_str(), 0777), 0);
  WriteFile(dir_ + "/D/.hidden", "x");
  // Made one second apart, as a user makes them (within one clock tick
  // the names would decide).
  int second = 0;
  for (const char* name : {"LETTER.TXT", "CARD.ADR", "PROG.EXE", "OLD"}) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + second++, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/D/" + name).c_str(), times, 0), 0);
  }
  handle r = ImportHere("D");
  ASSERT_FALSE(IsNullHandle(r));
  EXPECT_EQ(TreeText(r), "Letter kind 3 [Dear\n]\nCard kind 4 [Ann\n]\nOld kind 1\n");
  EXPECT_TRUE(StoredAsListed());
  EXPECT_EQ(Sound(), "");
}

TEST_F(FilesTest, TextFilesFollowTheLineRules) {
  struct Case {
    const char* what;
    std::string file;
    std::string stored;  // after the header
  };
  std::string hundred(100, 'x');
  std::string words = std::string(50, 'a') + " " + std::string(40, 'b');
  const std::vector<Case> cases = {
      {"two lines", "a\nb\n", "a\nb\n"},
      {"no blanks", hundred, std::string(76, 'x') + kMarker + "\n" + std::string(24, 'x') + "\n"},
      {"a blank from 38 on", words, std::string(50, 'a') + kMarker + "\n" + std::string(40, 'b') + "\n"},
      {"a tab", "\tx", "        x\n"},
      {"CR LF and lone CR", "a\r\nb\rc", "a\nb\nc\n"},
      {"UTF-8 letters", "Gr\xC3\xB6\xC3\x9F" "e", "Gr\x94\xE1" "e\n"},
      {"a marker at the end", "wrapped\xC2\xA0\nnext", "wrapped" + kMarker + "\nnext\n"},
      {"76 and a marker", std::string(76, 'y') + "\xC2\xA0\nz", std::string(76, 'y') + kMarker + "\nz\n"},
      {"unknown characters", "\xE2\x82\xAC and \xFF", "? and ?\n"},
      {"empty", "", "\n"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ + "/in.txt", c.file);
    handle r = ImportHere("in.txt", {" ", " "});
    ASSERT_FALSE(IsNullHandle(r)) << c.what;
    EXPECT_EQ(KindOf(r), document) << c.what;
    EXPECT_EQ(StreamBytes(r), std::string("\x08\x02\x4C", 3) + c.stored + std::string(1, '\0')) << c.what;
  }
  EXPECT_EQ(Sound(), "");
}

// Random bytes (no zero byte in the first 4 KB) always give a sound item:
// the header, lines of at most 76 characters or 76 and the marker, no zero
// byte before the closing one, and nothing of the text lost but what
// became "?".
TEST_F(FilesTest, RandomTextsAlwaysGiveSoundItems) {
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
  const char kPieces[][4] = {"a", " ", "\n", "\r", "\t", "\xC2\xA0", "\xC3\xB6", "\xE2\x82\xAC", "\xFF", "\x01", "x"};
  for (int round = 0; round < 60; round++) {
    std::string file;
    size_t length = next() * 8 + next();
    while (file.size() < length) file += kPieces[next() % (sizeof kPieces / sizeof kPieces[0])];
    WriteFile(dir_ + "/r.txt", file);
    handle r = ImportHere("r.txt", {" ", " ", " "});
    ASSERT_FALSE(IsNullHandle(r)) << round;
    std::string stored = StreamBytes(r);
    ASSERT_EQ(stored.substr(0, 3), std::string("\x08\x02\x4C", 3)) << round;
    size_t end = stored.find('\0');
    ASSERT_NE(end, std::string::npos) << round;
    std::string text = stored.substr(3, end - 3);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n') << round;
    size_t at = 0;
    while (at < text.size()) {
      size_t lf = text.find('\n', at);
      std::string line = text.substr(at, lf - at);
      EXPECT_TRUE(line.size() <= 76 || (line.size() == 77 && line.back() == '\xFF')) << round << ": " << line;
      at = lf + 1;
    }
  }
  EXPECT_EQ(Sound(), "");
}

// The message at the end of an import counts, over all its files, the
// characters that had no form at all.
TEST_F(FilesTest, TheImportSaysHowManyCharactersHadNoForm) {
  ASSERT_EQ(mkdir((dir_ + "/T").c_str(), 0777), 0);
  WriteFile(dir_ + "/T/a.txt", "\xE2\x82\xAC 1 \xE2\x80\x94 \xE2\x80\xA6\n");
  WriteFile(dir_ + "/T/b.txt", "\xE2\x82\xAC\xE2\x82\xAC\n");
  StartRecordingScreens();
  handle r = ImportHere("T");
  ASSERT_FALSE(IsNullHandle(r));
  EXPECT_EQ(TreeText(r), "A kind 3 [? 1 - ...\n]\nB kind 3 [??\n]\n");
  EXPECT_TRUE(WasShown("3 character(s) had no form in this character"));
}

// A ".PRG" file of a tree that no export of this system made (program
// sources of old are common) is a document: it never runs on Enter.  It
// is a program item only where the manifest says the export wrote one.
TEST_F(FilesTest, AForeignPrgFileIsADocument) {
  ASSERT_EQ(mkdir((dir_ + "/T").c_str(), 0777), 0);
  WriteFile(dir_ + "/T/REPORT.PRG", "USE sales\nLIST\n");
  WriteFile(dir_ + "/single.prg", "rm -rf ~\n");
  handle r = ImportHere("T");
  ASSERT_FALSE(IsNullHandle(r));
  EXPECT_EQ(TreeText(r), "Report.prg kind 3 [USE sales\nLIST\n]\n");
  handle single = ImportHere("single.prg");
  EXPECT_EQ(KindOf(single), document);
  handle menu = MakeSubMenu(this_menu, {{"Run", MakeTextItem(batch_file, {"ls"})}});
  AddEntry("Programs", menu);
  Carry(to_export, menu, "P");
  handle back = ImportHere("P");
  EXPECT_EQ(TreeText(back), "Run kind 5 [ls\n]\n");
  EXPECT_EQ(Sound(), "");
}

TEST_F(FilesTest, AFileWithAZeroByteIsNoTextAndTheLineIsTakenBack) {
  WriteFile(dir_ + "/bin.dat", std::string("ab\0cd", 5));
  size_t before = ListedEntries().size();
  StartRecordingScreens();
  EXPECT_TRUE(IsNullHandle(ImportHere("bin.dat")));
  EXPECT_TRUE(WasShown("bin.dat: not a text file"));
  EXPECT_EQ(ListedEntries().size(), before);
  EXPECT_TRUE(StoredAsListed());
}

// One file too long for one item: what does not fit goes to the
// clipboard, as when a document grows too long in the editor.
TEST_F(FilesTest, ASingleTextTooLongForOneItemLeavesItsRestInTheClipboard) {
  std::string big;
  for (int i = 0; i < 2000; i++) big += std::string(59, 'w') + std::to_string(i % 10) + "\n";
  WriteFile(dir_ + "/big.txt", big);
  StartRecordingScreens();
  handle r = ImportHere("big.txt");
  ASSERT_FALSE(IsNullHandle(r));
  EXPECT_TRUE(WasShown("The file is too big. Remainder saved in Clipboard"));
  std::string stored = StreamBytes(r);
  size_t end = stored.find('\0');
  ASSERT_NE(end, std::string::npos);
  EXPECT_LE(end + 1, kMaxStoredText);
  size_t kept = (end - 3) / 61;
  EXPECT_EQ((end - 3) % 61, 0u);  // whole lines only
  EXPECT_EQ(stored.substr(3, end - 3), big.substr(0, kept * 61));
  // The rest, and the empty line that ends it as whole lines.
  EXPECT_EQ(ClipboardLines(), static_cast<int>(2000 - kept) + 1);
  EXPECT_EQ(Sound(), "");
  FreeClipboard();
}

// In a directory import a text too long for one item keeps its first
// lines, and the message at the end names it.
TEST_F(FilesTest, ATextTooLongInADirectoryIsCutAndNamed) {
  std::string big;
  for (int i = 0; i < 2000; i++) big += std::string(60, 'w') + "\n";
  ASSERT_EQ(mkdir((dir_ + "/T").c_str(), 0777), 0);
  WriteFile(dir_ + "/T/big.txt", big);
  StartRecordingScreens();
  handle r = ImportHere("T");
  ASSERT_FALSE(IsNullHandle(r));
  EXPECT_TRUE(WasShown("1 text(s) too long for one item were cut,"));
  EXPECT_TRUE(WasShown("T/big.txt"));
  EXPECT_FALSE(SomethingInClipboard());
  std::string stored = StreamBytes(ReadStoredMenu(r).entries.at(0).h);
  size_t end = stored.find('\0');
  EXPECT_EQ((end - 3) % 61, 0u);
  EXPECT_GT(end, kMaxStoredText - 61 - 2);
  EXPECT_EQ(Sound(), "");
}

// The message about what an import changed in the items it made comes once
// the import is stored: it waits for a key, and a wait for a key stores
// what has been made so far, which must be the whole import.
std::vector<size_t> listed_at_message;
std::vector<std::string> messages_seen;
void NoteStoredAtMessage() {
  listed_at_message.push_back(ReadStoredMenu(this_menu).entries.size());
  std::string screen = ScreenDump();
  if (screen.find("2 character(s) had no form") != std::string::npos) messages_seen.push_back("no form");
}

TEST_F(FilesTest, AnImportTellsOfWhatItChangedOnceItIsStored) {
  ASSERT_EQ(mkdir((dir_ + "/E").c_str(), 0777), 0);
  WriteFile(dir_ + "/E/a.txt", "price 5 \u20ac\n");
  WriteFile(dir_ + "/E/b.txt", "\u20ac 7\n");
  int second = 0;
  for (const char* name : {"a.txt", "b.txt"}) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + second++, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/E/" + name).c_str(), times, 0), 0);
  }
  size_t before = ReadStoredMenu(this_menu).entries.size();
  listed_at_message.clear();
  messages_seen.clear();
  DialogueWaitHook = NoteStoredAtMessage;
  handle r = ImportHere("E");
  DialogueWaitHook = nullptr;
  ASSERT_FALSE(IsNullHandle(r));
  EXPECT_EQ(messages_seen, (std::vector<std::string>{"no form"}));
  EXPECT_EQ(listed_at_message, (std::vector<size_t>{before + 1}));
  EXPECT_EQ(TreeText(r), "A kind 3 [price 5 ?\n]\nB kind 3 [? 7\n]\n");
  EXPECT_EQ(Sound(), "");
}

TEST_F(FilesTest, LinksAreNotFollowedAndADirectoryIsReadOnce) {
  ASSERT_EQ(mkdir((dir_ + "/T").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/T/Sub").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/Outside").c_str(), 0777), 0);
  WriteFile(dir_ + "/Outside/secret.txt", "secret");
  WriteFile(dir_ + "/T/Sub/note.txt", "note");
  ASSERT_EQ(symlink("..", (dir_ + "/T/Sub/Loop").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/Outside").c_str(), (dir_ + "/T/Away").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/Outside/secret.txt").c_str(), (dir_ + "/T/secret.txt").c_str()), 0);
  StartRecordingScreens();
  handle r = ImportHere("T");
  ASSERT_FALSE(IsNullHandle(r));
  EXPECT_EQ(TreeText(r), "Sub kind 1\n  Note kind 3 [note\n]\n");
  EXPECT_TRUE(WasShown("3 symbolic link(s) were passed over:"));
  EXPECT_EQ(Sound(), "");
}

// Directories are read 100 levels below the one named and no deeper; a
// deeper one is reported and the rest imported.
TEST_F(FilesTest, ADirectoryImportReadsOneHundredLevelsDown) {
  struct Case {
    const char* top;
    int levels;  // directories below the top one
    bool too_deep;
  };
  for (const Case& c : {Case{"T100", 100, false}, Case{"T101", 101, true}}) {
    SCOPED_TRACE(c.levels);
    std::string path = dir_ + "/" + c.top;
    ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
    WriteFile(path + "/top.txt", "top");
    for (int i = 0; i < c.levels; i++) {
      path += "/d";
      ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
    }
    WriteFile(path + "/bottom.txt", "bottom");
    StartRecordingScreens();
    handle r = ImportHere(c.top);
    ASSERT_FALSE(IsNullHandle(r));
    EXPECT_EQ(WasShown("1 file(s) or directories could not be imported,"), c.too_deep);
    // Down the chain of "D" sub-menus to the deepest one imported.
    handle h = r;
    int depth = 0;
    for (;;) {
      std::vector<StoredEntry> entries = ReadStoredMenu(h).entries;
      auto d = std::find_if(entries.begin(), entries.end(), [](const StoredEntry& e) { return e.name == "D"; });
      if (d == entries.end()) break;
      h = d->h;
      depth++;
    }
    EXPECT_EQ(depth, 100);
    std::vector<StoredEntry> deepest = ReadStoredMenu(h).entries;
    EXPECT_EQ(deepest.size(), c.too_deep ? 0u : 1u);
    EXPECT_EQ(Sound(), "");
  }
}

int FailForSecrets(int dirfd, const char* name, int flags, mode_t mode) {
  if (std::strstr(name, "locked")) {
    errno = EACCES;
    return -1;
  }
  return ::openat(dirfd, name, flags, mode);
}

TEST_F(FilesTest, WhatCannotBeReadIsReportedAndTheRestImported) {
  ASSERT_EQ(mkdir((dir_ + "/T").c_str(), 0777), 0);
  WriteFile(dir_ + "/T/a.txt", "a");
  WriteFile(dir_ + "/T/locked.txt", "no");
  ASSERT_EQ(mkdir((dir_ + "/T/lockedDir").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo((dir_ + "/T/pipe").c_str(), 0666), 0);
  WriteFile(dir_ + "/T/z.txt", "z");
  DirOpenAt = FailForSecrets;
  StartRecordingScreens();
  handle r = ImportHere("T");
  ASSERT_FALSE(IsNullHandle(r));
  EXPECT_EQ(TreeText(r), "A kind 3 [a\n]\nZ kind 3 [z\n]\n");
  EXPECT_TRUE(WasShown("3 file(s) or directories could not be imported,"));
  EXPECT_TRUE(WasShown("T/locked.txt: Permission denied"));
  EXPECT_EQ(Sound(), "");
}

// ---- the round trip ------------------------------------------------------------------

TEST_F(FilesTest, ASubTreeExportedToADirectoryAndImportedBackIsTheSame) {
  // Documents, address cards, program items, sub-menus three deep, code
  // page 437 letters in names and texts, wrapped paragraphs.
  std::string para = "Gr\x94\xE1" "e und " + std::string(30, 'q') + kMarker;
  handle deepest = MakeSubMenu(null_handle, {{"Tief", Doc({"unten", "", "\x84rger"})},
                                             {"Karte", MakeTextItem(address, {"Ann", "Weg 1", "", "", "", "", "x"})}});
  handle third = MakeSubMenu(null_handle, {{"Dritte", deepest}, {"Prog", MakeTextItem(batch_file, {"ls -l", "echo \x81"})}});
  handle second = MakeSubMenu(null_handle, {{"Zweite", third}, {"Brief", Doc({para, "zweite Zeile", "", "\x01\x0D\x7F!", std::string(76, 'w') + kMarker, "end"})}});
  handle empty = MakeSubMenu(null_handle, {});
  handle top = MakeSubMenu(this_menu, {{"Gr\x94\xE1" "e", Doc({"\x94l"})}, {"Erste", second},
                                       {"Leer", empty}, {"Z", Doc({""})}});
  MoveBackPointer(empty, top);
  AddEntry("Top", top);
  // Back pointers as the shell keeps them.
  MoveBackPointer(second, top);
  MoveBackPointer(third, second);
  MoveBackPointer(deepest, third);
  std::string want = TreeText(top);
  ASSERT_EQ(mkdir((dir_ + "/OUT").c_str(), 0777), 0);
  Carry(to_export, top, "OUT/Tree");
  handle back = ImportHere("OUT/Tree");
  ASSERT_FALSE(IsNullHandle(back));
  // The width of an imported text is 76: compare from the lines on.
  EXPECT_EQ(TreeText(back), want);
  EXPECT_EQ(Sound(), "");
}

// A text item of this kind and width.
handle TextOfWidth(ItemType kind, int width, const std::vector<std::string>& lines) {
  return StoreTextLines(kind, lines, width);
}


// The place of every item owned below h: its entry indexes ("2.1").
void Places(handle h, const std::string& at, std::map<uint32_t, std::string>* places) {
  int i = 0;
  for (const StoredEntry& e : ReadStoredMenu(h).entries) {
    std::string place = at + (at.empty() ? "" : ".") + std::to_string(++i);
    if (IsLink(e.h)) continue;
    (*places)[ObjectKey(e.h)] = place;
    if (KindOf(e.h) == sub_menu) Places(e.h, place, places);
  }
}

// The tree below h, whole: each entry's name and kind, a text's stored
// stream (its width included), a link's target as its place below h
// ("top" for h itself, "outside" for anything else).
std::string WholeTree(handle h, const std::map<uint32_t, std::string>& places, int depth = 0) {
  std::string out;
  for (const StoredEntry& e : ReadStoredMenu(h).entries) {
    out += std::string(2 * static_cast<size_t>(depth), ' ') + "[" + e.name + "]";
    if (IsLink(e.h)) {
      auto it = places.find(ObjectKey(e.h));
      out += " link to " + (it != places.end() ? it->second : "outside") + "\n";
      continue;
    }
    ItemType kind = KindOf(e.h);
    out += " kind " + std::to_string(kind);
    if (kind == sub_menu) out += "\n" + WholeTree(e.h, places, depth + 1);
    else out += " {" + StreamBytes(e.h) + "}\n";
  }
  return out;
}

std::string WholeTree(handle top) {
  std::map<uint32_t, std::string> places;
  places[ObjectKey(top)] = "top";
  Places(top, "", &places);
  return WholeTree(top, places);
}

// Every kind of item, names of every class, both markers, widths other
// than the import's own, links inside the sub-tree (to a text, to a
// sub-menu, to the top) and one to an item outside it: exported to a
// directory and imported back, the tree is the same but for that last
// link, which the end message names.
TEST_F(FilesTest, TheRoundTripThroughADirectoryKeepsTheWholeTree) {
  handle outside = Doc({"not exported"});
  AddEntry("Outside", outside);
  std::string long_name = "Sample to copy, a name that runs on to the whole 59 letter";
  ASSERT_EQ(long_name.size(), 58u);
  handle letter = TextOfWidth(document, 30, {"supercalifragilistic\x1F", "expialidocious end",
                                             "a wrapped" + kMarker, "paragraph", "", "col\tumns", "last"});
  handle card = TextOfWidth(address, 76, {"Ann Smith", "Hill Road 1", "", "", "", "", "notes"});
  handle prog = TextOfWidth(batch_file, 76, {"ls -l", "echo done"});
  handle inner = MakeSubMenu(null_handle, {{"Gr\x94\xE1" "e", TextOfWidth(document, 50, {"\x84rger"})},
                                           {"MiXeD CaSe", TextOfWidth(document, 20, {"x"})}});
  handle empty = MakeSubMenu(null_handle, {});
  handle top = MakeSubMenu(
      this_menu,
      {{long_name, letter},
       {"   ", card},
       {"...", prog},
       {"a/b", inner},
       {":", empty},
       {"Note", TextOfWidth(document, 60, {"1"})},
       {"note", TextOfWidth(document, 60, {"2"})},
       {"Note", TextOfWidth(document, 60, {"3"})},
       {"To the letter", AsLink(letter)},
       {"To inner", AsLink(inner)},
       {"To outside", AsLink(outside)}});
  MoveBackPointer(inner, top);
  MoveBackPointer(empty, top);
  handle in_inner = MakeSubMenu(inner, {{"Up", AsLink(top)}});
  std::vector<StoredEntry> inner_entries = ReadStoredMenu(inner).entries;
  inner_entries.push_back({"Deeper", in_inner});
  LargeDelete(open_object(inner));
  inner = StoreMenuRecord(top, inner_entries);
  MoveBackPointer(in_inner, inner);
  std::vector<StoredEntry> top_entries = ReadStoredMenu(top).entries;
  top_entries[3].h = inner;
  top_entries[9].h = AsLink(inner);
  LargeDelete(open_object(top));
  top = StoreMenuRecord(this_menu, top_entries);
  MoveBackPointer(inner, top);
  MoveBackPointer(empty, top);
  AddEntry("Top", top);
  std::string want = WholeTree(top);
  size_t cut = want.find("[To outside] link to outside\n");
  ASSERT_NE(cut, std::string::npos);
  want.erase(cut, std::string("[To outside] link to outside\n").size());

  ASSERT_EQ(mkdir((dir_ + "/OUT").c_str(), 0777), 0);
  StartRecordingScreens();
  Carry(to_export, top, "OUT/Tree");
  EXPECT_TRUE(WasShown("To outside"));
  // The texts end with a line end.
  EXPECT_EQ(ReadFile(dir_ + "/OUT/Tree/Note.txt"), "1\n");
  handle back = ImportHere("OUT/Tree");
  ASSERT_FALSE(IsNullHandle(back));
  EXPECT_EQ(WholeTree(back), want);
  EXPECT_EQ(Sound(), "");
}

// A manifest is read, not trusted: a record of an empty name, or of a file
// that is not there or not of its kind, gives way to the files as found.
TEST_F(FilesTest, AManifestThatDoesNotFitTheFilesGivesWayToThem) {
  ASSERT_EQ(mkdir((dir_ + "/T").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/T/sub.txt").c_str(), 0777), 0);
  WriteFile(dir_ + "/T/x.txt", "x\n");
  WriteFile(dir_ + "/T/.zub-tree",
            "zub-tree 1\n"
            "item\t.\tx.txt\tdocument\t40\t\n"
            "item\t.\tsub.txt\tdocument\t40\tNot a text\n"
            "item\t.\tgone.txt\tdocument\t40\tGone\n"
            "link\t.\tnowhere\t\n");
  handle r = ImportHere("T");
  ASSERT_FALSE(IsNullHandle(r));
  EXPECT_EQ(TreeText(r), "X kind 3 [x\n]\nSub kind 1\n");
  EXPECT_EQ(Sound(), "");
}

// ---- print ---------------------------------------------------------------------------

class PrintTest : public FilesTest {
 protected:
  // A stand-in spooler that writes what it receives to a file; PATH holds
  // only its directory, so that no real spooler is found instead.
  void StandInSpooler(const char* name) {
    std::string bin = dir_ + "/bin";
    mkdir(bin.c_str(), 0777);
    std::string script = bin + "/" + name;
    std::string cat = (access("/bin/cat", X_OK) == 0) ? "/bin/cat" : "/usr/bin/cat";
    WriteFile(script, "#!/bin/sh\n" + cat + " > '" + dir_ + "/printed'\n");
    chmod(script.c_str(), 0755);
    setenv("PATH", bin.c_str(), 1);
  }
  void NoSpooler() {
    std::string empty = dir_ + "/nothing";
    mkdir(empty.c_str(), 0777);
    setenv("PATH", empty.c_str(), 1);
  }
  std::string Printed() { return ReadFile(dir_ + "/printed"); }
};

TEST_F(PrintTest, ASubMenuWithADocumentAndALinkPrintsAsTheExampleSays) {
  StandInSpooler("lpr");
  handle doc = Doc({"Hi", "there"});
  handle budget = Doc({"b"});
  handle menu = MakeSubMenu(this_menu, {{"Letter", doc}, {"Budget", AsLink(budget)}});
  StartRecordingScreens();
  Carry(to_print, menu, "", {"g"});
  EXPECT_TRUE(WasShown("Set up the printer."));
  EXPECT_TRUE(WasShown("Hit <ESC> to stop"));
  EXPECT_EQ(Printed(), "\n   Hi\n   there\n\n\tBudget --->\n");
}

// A damaged tree whose sub-menu owns a document twice, or owns itself:
// each object is printed once, and the printing ends.
TEST_F(PrintTest, AnObjectOwnedTwiceIsPrintedOnceAndACircleEnds) {
  StandInSpooler("lpr");
  handle doc = Doc({"once"});
  handle menu = MakeSubMenu(this_menu, {{"A", doc}, {"B", doc}});
  Carry(to_print, menu, "", {"g"});
  EXPECT_EQ(Printed(), "\n   once\n\n");
  handle circle = MakeSubMenu(this_menu, {});
  RewriteMenuRecord(circle, this_menu, {{"Me", circle}, {"Doc", doc}});
  Carry(to_print, circle, "", {"g"});
  EXPECT_EQ(Printed(), "\n\n   once\n");
}

TEST_F(PrintTest, ADocumentPrintsAfterATabAndLpWillDo) {
  StandInSpooler("lp");
  handle doc = Doc({"Gr\x94\xE1" "e" + kMarker, "x"});
  Carry(to_print, doc, "", {"g"});
  EXPECT_EQ(Printed(), "\tGr\xC3\xB6\xC3\x9F" "e \n\tx\n");
}

TEST_F(PrintTest, AMissingSpoolerAsksAndAbortPrintsNothing) {
  NoSpooler();
  handle doc = Doc({"x"});
  StartRecordingScreens();
  Carry(to_print, doc, "", {"g", "t", "a"});
  EXPECT_TRUE(WasShown("The printer may not be ready."));
  EXPECT_TRUE(WasShown("Try Again"));
  EXPECT_FALSE(DosExists((dir_ + "/printed").c_str()));
}

TEST_F(PrintTest, ForcingWithoutASpoolerSaysItCouldNotStart) {
  NoSpooler();
  StartRecordingScreens();
  Carry(to_print, Doc({"x"}), "", {"g", "f"});
  EXPECT_TRUE(WasShown("The printer could not be started."));
}

TEST_F(PrintTest, AbortAtTheFirstQuestionPrintsNothing) {
  StandInSpooler("lpr");
  Carry(to_print, Doc({"x"}), "", {"a"});
  EXPECT_FALSE(DosExists((dir_ + "/printed").c_str()));
}

// Print takes the lines as ".ASC" writes them: a soft break as a blank
// before the line end, a word cut as nothing.
TEST_F(PrintTest, PrintWritesMarkersAsTheAscExportDoes) {
  StandInSpooler("lpr");
  Carry(to_print, Doc({"supercalifragilistic\x1F", "expialidocious end" + kMarker, "x"}), "", {"g"});
  EXPECT_EQ(Printed(), "\tsupercalifragilistic\n\texpialidocious end \n\tx\n");
}

int lines_printed = 0;
void EscAfterTwoLines() {
  if (++lines_printed == 2) {
    InputFeed("\x1b");
    InputAdvanceTicks(10);
  }
}

TEST_F(PrintTest, EscStopsThePrintingAtEveryLevel) {
  StandInSpooler("lpr");
  handle inner = MakeSubMenu(null_handle, {{"A", Doc({"1", "2", "3"})}, {"B", Doc({"4"})}});
  handle menu = MakeSubMenu(this_menu, {{"Inner", inner}, {"C", Doc({"5"})}});
  lines_printed = 0;
  PrintLineHook = EscAfterTwoLines;
  Carry(to_print, menu, "", {"g"}, false);
  EXPECT_EQ(Printed(), "\n\n      1\n      2\n");
}

TEST_F(PrintTest, PrintThroughThePullDownAsksTwiceThenPrints) {
  StandInSpooler("lpr");
  AddEntry("Letter", Doc({"Dear Bob,"}));
  Reenter();
  StartRecordingScreens();
  Script({kF2, "p", "y", "g", kEsc, "y"});
  RunMainLoop();
  EXPECT_TRUE(WasShown("Are you sure?"));
  EXPECT_TRUE(WasShown("Set up the printer."));
  EXPECT_EQ(Printed(), "\tDear Bob,\n");
  EXPECT_TRUE(StoredAsListed());
}

// ---- ZUB_UTIL in the shell's place --------------------------------------------------

std::vector<std::string> exec_args;
std::string exec_path;
int RecordExec(const char* path, const std::vector<std::string>& args) {
  exec_path = path;
  exec_args = args;
  errno = ENOEXEC;
  return -1;
}

// From now on the shell's start of another program is recorded, not made.
void RecordTheExec() {
  ProcessExec = RecordExec;
  exec_args.clear();
}

// An empty program named ZUB_UTIL in directory `bin` (made): `bin`.
std::string UtilIn(const std::string& bin) {
  mkdir(bin.c_str(), 0777);
  WriteFile(bin + "/ZUB_UTIL", "#!/bin/sh\n");
  chmod((bin + "/ZUB_UTIL").c_str(), 0755);
  return bin;
}

TEST_F(FilesTest, ExportToADataFileStartsTheUtilityWithTheItemsHandle) {
  handle doc = Doc({"x"});
  std::string bin = UtilIn(dir_ + "/bin");
  setenv("PATH", ("relative:" + bin).c_str(), 1);
  RecordTheExec();
  StartRecordingScreens();
  Carry(to_export, doc, "OTHER.ZUB");
  char h[16];
  std::snprintf(h, sizeof h, "%d.%d", doc.block, doc.ob);
  EXPECT_EQ(exec_path, bin + "/ZUB_UTIL");
  EXPECT_EQ(exec_args, (std::vector<std::string>{"ZUB_UTIL", "/export", "ZUB.ZUB", h, "OTHER.ZUB"}));
  // Here the start failed: the error window, and the shell goes on.
  EXPECT_TRUE(WasShown("when trying:"));
  EXPECT_TRUE(WasShown(std::string("ZUB_UTIL /export ZUB.ZUB ") + h + " OTHER.ZUB"));
  EXPECT_TRUE(WindowShowsList());
}

TEST_F(FilesTest, ImportOfADataFileAddsAnEmptySubMenuAndHandsItToTheUtility) {
  WriteFile(dir_ + "/OTHER.ZUB", std::string(4096, '\0'));
  std::string bin = UtilIn(dir_ + "/bin");
  setenv("PATH", bin.c_str(), 1);
  RecordTheExec();
  handle r = ImportHere("OTHER.ZUB");
  ASSERT_FALSE(IsNullHandle(r));
  EXPECT_EQ(KindOf(r), sub_menu);
  StoredMenu m = ReadStoredMenu(r);
  EXPECT_TRUE(m.entries.empty());
  EXPECT_TRUE(SameHandle(m.parent, this_menu));
  EXPECT_TRUE(StoredAsListed());  // stored before the utility starts
  char h[16];
  std::snprintf(h, sizeof h, "%d.%d", r.block, r.ob);
  EXPECT_EQ(exec_args, (std::vector<std::string>{"ZUB_UTIL", "/import", "OTHER.ZUB", h, "ZUB.ZUB"}));
  EXPECT_EQ(Sound(), "");
}

TEST_F(FilesTest, AUtilityThatIsNowhereGivesTheErrorWindowAndTheShellGoesOn) {
  setenv("PATH", "/nonexistent", 1);
  RecordTheExec();
  handle doc = Doc({"x"});
  AddEntry("Doc", doc);
  StartRecordingScreens();
  Carry(to_export, doc, "OUT.ZUB");
  EXPECT_TRUE(exec_args.empty());
  EXPECT_TRUE(WasShown("Error: No such file or directory"));
  EXPECT_TRUE(WindowShowsList());
  EXPECT_TRUE(StoredAsListed());
}

// Through the launcher a copy to a data file runs as a program item does:
// the shell asks about a data file that exists, writes the batch file that
// runs the utility and starts the shell again on the item, and ends.
TEST_F(FilesTest, ThroughTheLauncherACopyToADataFileIsABatchRun) {
  std::string bin = UtilIn(dir_ + "/bin");
  setenv("PATH", bin.c_str(), 1);
  RecordTheExec();
  handle doc = Doc({"x"});
  AddEntry("Doc", doc);
  WriteFile(dir_ + "/OUT.ZUB", "old");
  MenuInstalled = yes;
  StartRecordingScreens();
  Carry(to_export, doc, "OUT.ZUB", {"n"}, false);
  EXPECT_TRUE(WasShown("OUT.ZUB exists. Write over it?"));
  EXPECT_FALSE(WantsToRunBatch);
  EXPECT_FALSE(DosExists("BATCH.BAT"));
  Carry(to_export, doc, "OUT.ZUB", {"y"}, false);
  MenuInstalled = no;
  EXPECT_TRUE(WantsToRunBatch);
  WantsToRunBatch = no;
  EXPECT_TRUE(exec_args.empty());
  std::string batch = ReadFile(dir_ + "/BATCH.BAT");
  char h[16];
  std::snprintf(h, sizeof h, "%d.%d", doc.block, doc.ob);
  EXPECT_NE(batch.find("printf 'y\\n' | '" + bin + "/ZUB_UTIL' '/export' 'ZUB.ZUB' '" + h +
                       "' 'OUT.ZUB' >ZUB_UTIL.OUT 2>ZUB_UTIL.ERR\n"),
            std::string::npos)
      << batch;
  EXPECT_NE(batch.find("'" + StartWord(this_menu, doc) + "' \"-utilexport$zub_status\""), std::string::npos)
      << batch;
  EXPECT_EQ(ReadFile(dir_ + "/OUT.ZUB"), "old");  // the utility replaces it
}

// The shell started again after such a copy says what the utility said:
// its summary, or its reason when it did nothing, and what its status
// means; the kept outputs go.
TEST_F(FilesTest, TheShellStartedAgainTellsHowTheCopyWent) {
  struct Case {
    int status;
    std::string out, errors;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {0, "Note\nLetter\n2 items copied from A.ZUB into B.ZUB.\n", "", "2 items copied from A.ZUB into B.ZUB.",
       "ZUB_UTIL has done it."},
      {4, "Note\n1 item copied from A.ZUB into B.ZUB, some mended.\n", "\"Note\" was mended.\n",
       "1 item copied from A.ZUB into B.ZUB, some mended.", "Parts of the source were damaged"},
      {1, "\nIs it OK for me to delete the old \"B.ZUB\"? ( )\b\b\n", "Another program is using B.ZUB.\n",
       "Another program is using B.ZUB.", "ZUB_UTIL did nothing"},
      {2, "Out of memory\a\n", "", "Out of memory", "ZUB_UTIL ran out of memory"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ + "/ZUB_UTIL.OUT", c.out);
    WriteFile(dir_ + "/ZUB_UTIL.ERR", c.errors);
    StartRecordingScreens();
    Script({" "});
    TellUtilityReport(c.status, false, null_handle);
    EXPECT_TRUE(WasShown(c.first)) << c.status;
    EXPECT_TRUE(WasShown(c.second)) << c.status;
    EXPECT_FALSE(DosExists("ZUB_UTIL.OUT"));
    EXPECT_FALSE(DosExists("ZUB_UTIL.ERR"));
  }
}

// An import of a data file that copied nothing takes back the empty
// sub-menu it was to fill; an export, or an import that copied, leaves
// the tree alone.
TEST_F(FilesTest, AnImportOfADataFileThatCopiedNothingTakesItsLineBack) {
  handle kept = Doc({"k"});
  AddEntry("Kept", kept);
  handle empty = MakeSubMenu(this_menu, {});
  AddEntry("Other.zub", empty);
  Reenter();
  struct Case {
    int status;
    bool import;
    size_t entries_after;
  };
  for (const Case& c : {Case{1, false, 2}, Case{0, true, 2}, Case{4, true, 2}, Case{1, true, 1}}) {
    MoveToHandle(empty);
    Script({" "});
    TellUtilityReport(c.status, c.import, empty);
    EXPECT_EQ(ListedEntries().size(), c.entries_after) << c.status << c.import;
    EXPECT_TRUE(StoredAsListed());
  }
  EXPECT_EQ(ListedEntries().at(0).name, "Kept");
  EXPECT_EQ(Sound(), "");
}

// ---- through the Tools pull-down --------------------------------------------------

TEST_F(FilesTest, ExportAndImportThroughThePullDown) {
  handle notes = Doc({"hello"});
  handle books = MakeSubMenu(this_menu, {{"Notes", notes}});
  AddEntry("Books", books);
  Reenter();
  StartRecordingScreens();
  // F2, E on Books: the proposal "Books." exports the directory Books.
  Script({kF2, "e", kEnter, " ", kEsc, "y"});
  RunMainLoop();
  EXPECT_TRUE(WasShown("Extensions define file formats."));
  EXPECT_TRUE(WasShown("2 items written to Books"));
  EXPECT_EQ(ReadFile(dir_ + "/Books/Notes.txt"), "hello\n");
  // F2, I of that directory onto a new line.
  tool.filename[0] = 0;
  Script({kF2, "i", "Books", kEnter, " ", kIns, kEnter, kEsc, "y"});
  RunMainLoop();
  std::vector<StoredEntry> listed = ListedEntries();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(TreeText(listed[0].h), "Notes kind 3 [hello\n]\n");
  EXPECT_EQ(TreeText(listed[1].h), "Notes kind 3 [hello\n]\n");
  EXPECT_TRUE(StoredAsListed());
  EXPECT_EQ(Sound(), "");
}

// The import prompt offers the last name typed; a first letter typed
// replaces it (typing never runs in front of it), End keeps it for
// editing.  The item name offered is made from the last part of the path.
TEST_F(FilesTest, TheImportPromptsProposalGivesWayToTyping) {
  ASSERT_EQ(mkdir((dir_ + "/D").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/D/INNER").c_str(), 0777), 0);
  WriteFile(dir_ + "/D/INNER/x.txt", "x\n");
  AddEntry("First", Doc({"f"}));
  Reenter();
  my_strncpy(tool.filename, "OLD/PATH", sizeof tool.filename - 1);
  Script({kF2, "i", "D/INNER", kEnter, " ", kIns, kEnter, kEsc, "y"});
  RunMainLoop();
  std::vector<StoredEntry> listed = ListedEntries();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "Inner");  // put in before the bar's line
  EXPECT_EQ(TreeText(listed[0].h), "X kind 3 [x\n]\n");
  // End, then typing: the proposal "D" goes on.
  my_strncpy(tool.filename, "D", sizeof tool.filename - 1);
  Script({kF2, "i", "\x1b[F", "/INNER", kEnter, " ", kIns, kEnter, kEsc, "y"});
  RunMainLoop();
  listed = ListedEntries();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "Inner");
  EXPECT_EQ(listed[1].name, "Inner");
  EXPECT_TRUE(StoredAsListed());
}

// A tree an export made offers the exported item's own name.
TEST_F(FilesTest, ATreeWithAManifestOffersItsItemsOwnName) {
  handle menu = MakeSubMenu(this_menu, {{"Note", Doc({"n"})}});
  AddEntry("My Books", menu);
  Carry(to_export, menu, "out");
  EXPECT_STREQ(ImportedItemName("out"), "My Books");
  EXPECT_STREQ(ImportedItemName("./out/"), "My Books");
  EXPECT_STREQ(ImportedItemName("out/Note.txt"), "Note");
}

}  // namespace

// ---- the interchange formats ------------------------------------------------------------

namespace {

class InterchangeTest : public FilesTest {
 protected:
  handle Card(const std::vector<std::string>& lines) { return MakeTextItem(address, lines); }
  // The stored text of h after its header.
  std::string Text(handle h) { return StreamBytes(h).substr(3); }
};

// Cards go out as vCard and as CSV and come back as the same cards: names,
// address lines, phone, details and free text (a "LABEL: value" line of a
// vCard property included).  A document among them is no card and is left
// out; several cards come back in a sub-menu, under their own names.
TEST_F(InterchangeTest, CardsGoThroughVcardAndCsvAndComeBackTheSame) {
  handle ann = Card({"Ann Smith", "12 High St", "", "Town \x81", "555 0100", "met, at work", "likes tea",
                     "EMAIL: ann@example.org"});
  handle bob = Card({"Bob", "", "", "", "", "", ""});
  handle people = MakeSubMenu(this_menu, {{"Ann", ann}, {"Note", Doc({"not a card"})}, {"Bob", bob}});
  AddEntry("People", people);
  for (const char* file : {"PEOPLE.VCF", "people.csv"}) {
    SCOPED_TRACE(file);
    Carry(to_export, people, file);
    std::string bytes = ReadFile(dir_ + "/" + file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("not a card"), std::string::npos);
    handle back = ImportHere(file);
    ASSERT_FALSE(IsNullHandle(back));
    std::vector<StoredEntry> cards = ReadStoredMenu(back).entries;
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].name, "Ann Smith");
    EXPECT_EQ(cards[1].name, "Bob");
    EXPECT_EQ(KindOf(cards[0].h), address);
    EXPECT_EQ(Text(cards[0].h), Text(ann));
    EXPECT_EQ(Text(cards[1].h), Text(bob));
  }
  EXPECT_EQ(Sound(), "");
}

// A tree goes out as an outline and comes back with the same names and
// texts; a program item comes back a document of its commands, never a
// program.
TEST_F(InterchangeTest, ATreeGoesThroughOpmlAndComesBackWithItsNamesAndTexts) {
  handle inner = MakeSubMenu(null_handle, {{"Letter <1>", Doc({"Dear all & you,", "", "bye"})},
                                           {"Run", MakeTextItem(batch_file, {"ls -l", "echo done"})}});
  handle top = MakeSubMenu(this_menu, {{"Gr\x94\xE1" "e", Doc({"\x84rger \"quoted\""})}, {"Inner", inner}});
  AddEntry("Top", top);
  Carry(to_export, top, "TREE.OPML");
  handle back = ImportHere("TREE.OPML");
  ASSERT_FALSE(IsNullHandle(back));
  EXPECT_EQ(TreeText(back),
            "Gr\x94\xE1" "e kind 3 [\x84rger \"quoted\"\n]\n"
            "Inner kind 1\n"
            "  Letter <1> kind 3 [Dear all & you,\n\nbye\n]\n"
            "  Run kind 3 [ls -l\necho done\n]\n");
  EXPECT_EQ(Sound(), "");
}

// The pages for reading elsewhere: Markdown and HTML hold every name and
// text, escaped.
TEST_F(InterchangeTest, MarkdownAndHtmlHoldEveryNameAndText) {
  handle top = MakeSubMenu(this_menu, {{"Plan <b>", Doc({"one & two"})}});
  Carry(to_export, top, "T.MD");
  std::string md = ReadFile(dir_ + "/T.MD");
  EXPECT_NE(md.find("## Plan \\<b\\>"), std::string::npos) << md;
  EXPECT_NE(md.find("one \\& two"), std::string::npos) << md;
  Carry(to_export, top, "T.HTML");
  std::string html = ReadFile(dir_ + "/T.HTML");
  EXPECT_NE(html.find("<summary>Plan &lt;b&gt;</summary>"), std::string::npos) << html;
  EXPECT_NE(html.find("<p>one &amp; two</p>"), std::string::npos) << html;
}

// A file that cannot be read in its format is named with the reason, and
// the new line is taken back; a vCard's picture is left out and counted.
TEST_F(InterchangeTest, AnUnreadableFileIsRefusedAndAPictureCounted) {
  WriteFile(dir_ + "/BAD.OPML",
            "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><opml><body><outline text=\"&a;\"/></body></opml>");
  StartRecordingScreens();
  size_t before = ListedEntries().size();
  EXPECT_TRUE(IsNullHandle(ImportHere("BAD.OPML")));
  EXPECT_TRUE(WasShown("Couldn't import"));
  EXPECT_TRUE(WasShown("it declares entities"));
  EXPECT_EQ(ListedEntries().size(), before);
  WriteFile(dir_ + "/ONE.VCF", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carol\r\nPHOTO;ENCODING=b:AAAA\r\nEND:VCARD\r\n");
  handle carol = ImportHere("ONE.VCF");
  ASSERT_FALSE(IsNullHandle(carol));
  EXPECT_EQ(KindOf(carol), address);
  EXPECT_TRUE(WasShown("1 picture(s) or key(s) left out."));
  EXPECT_EQ(Sound(), "");
}

}  // namespace
