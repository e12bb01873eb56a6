// The search across the tree: the matcher, and in-process runs of Search on
// real data files, the navigator and the editor showing the hits.
#include "shell/tools/search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/input.h"
#include "shell/screen/editor_field.h"
#include "shell/menu/menu.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/tools/tools.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"

namespace {

using enum response_type;

// ---- the matcher --------------------------------------------------------------

struct MatchCase {
  const char* term;
  const char* text;
  int x;    // offset of the match, -1 for none
  int len;  // text characters it covers
};

TEST(SearchStringTest, UnitsOfLettersAndSeparatorRuns) {
  InitTools();
  const MatchCase cases[] = {
      {"new york", "New-York", 0, 8},
      {"new york", "NEW  YORK", 0, 9},
      {"new york", "new,york", 0, 8},
      {"new york", "renew yorkshire", 2, 8},
      {"new york", "in NEW (YORK.", 3, 9},
      {"new york", "newyork", -1, 0},
      {"new-york", "new york", 0, 8},
      {"cat", "concatenate", 3, 3},
      {"CAT", "Cat", 0, 3},
      // The ends of the alphabet change case too.
      {"zoo", "ZOO", 0, 3},
      {"ZOO", "zoo", 0, 3},
      {"apz", "APZ", 0, 3},
      {"tax", "ta", -1, 0},
      {"tax", "", -1, 0},
      {"a.b", "a ... b", 0, 7},
      // Only a-z change case: code page 437 letters are compared as they are.
      {"\x84", "\x8E", -1, 0},
      {"x", "\x84x", 1, 1},
  };
  for (const MatchCase& c : cases) {
    std::strcpy(search_term, c.term);
    search_return.x = search_return.len = 999;
    SearchTermFound = 0;
    boolean found = SearchString(c.text);
    EXPECT_EQ(found == yes, c.x >= 0) << c.term << " in " << c.text;
    if (c.x < 0) {
      EXPECT_EQ(SearchTermFound, 0) << c.term << " in " << c.text;
      continue;
    }
    EXPECT_EQ(SearchTermFound, 1);
    EXPECT_EQ(search_return.x, c.x) << c.term << " in " << c.text;
    EXPECT_EQ(search_return.len, c.len) << c.term << " in " << c.text;
  }
  search_term[0] = 0;
  EXPECT_EQ(SearchString("anything"), no);  // an empty term is found nowhere
}

// ---- runs on a data file ---------------------------------------------------------

class SearchTest : public ShellFileTest {
 protected:
  void TearDown() override {
    SearchStepHook = nullptr;
    ShellFileTest::TearDown();
  }
  handle MakeMenu(handle parent, const std::vector<StoredEntry>& entries) {
    return StoreMenuRecord(parent, entries);
  }
  handle Doc(const std::vector<std::string>& lines) { return MakeTextItem(document, lines); }
  static handle Link(handle h) { return AsLink(h); }

  // Search with these keys for its dialogues (the term, a message's key,
  // the editor's Esc).
  void SearchWith(boolean fresh, const std::vector<std::string>& keys) {
    Script(keys);
    Search(fresh);
  }
  // The navigator's turn after a name hit: the line it puts the cursor on.
  std::string NameShown() {
    Script({kF1});
    handle scratch;
    EXPECT_EQ(Menu(&scratch), re_help);
    return menu_current->s;
  }
};

// A text is looked at whole for the term's first word before it is matched
// line by line: every case at every offset is still found, code page
// letters are not taken for a-z, and a match still does not run across a
// line end.
TEST_F(SearchTest, ATextIsFoundWhereverAndInWhateverCaseItHoldsTheTerm) {
  struct Case {
    const char* term;
    std::vector<std::string> lines;
    bool found;
  };
  std::vector<Case> cases = {
      {"abc", {"\xC1" "BC"}, false},          // 0xC1 is no A
      {"abc", {"ab", "c"}, false},
      {"  tax", {"income tax"}, true},       // blanks before the first word
      {"---", {"a --- b"}, true},            // separators only
      {"new york", {"in new-york"}, true},
      {"new york", {"new", "york"}, false},  // not across a line end
      {"qa", {"aq qa"}, true},
      {"aq", {"q"}, false},
      {"tail", {"the tail"}, true},
      {"zebra", {std::string(85, 'x') + " zebra"}, true},
  };
  for (const char* form : {"abc", "ABC", "aBc", "AbC"})
    for (size_t offset = 0; offset < 18; offset++)
      cases.push_back({"abc", {std::string(offset, '.') + form + "."}, true});
  for (const Case& c : cases) {
    std::strcpy(search_term, c.term);
    handle h = Doc(c.lines);
    SearchTermFound = 0;
    ProcessDoc(open_object(h));
    EXPECT_EQ(SearchTermFound == 1, c.found) << c.term << " in " << c.lines[0];
  }
}

// Tax, Old tax and Taxes 1990 in this order, each text holding the word:
// names before texts, entries from the last to the first, the sub-menu's
// contents after every entry of the menu.
TEST_F(SearchTest, HitsComeInTheOrderOfTheWorkedExample) {
  handle tax = Doc({"income tax"});
  handle taxes = Doc({"the", "tax of 1990"});
  AddEntry("Tax", tax);
  mpointer m = NewMenu(this_menu);
  handle old = m->h;
  save_object(m);
  free_object(m);
  AddEntry("Old tax", old);
  AddEntry("Taxes 1990", taxes);
  handle receipts = Doc({"receipts for tax"});
  handle root = this_menu;
  ChDir(old);
  AddEntry("Receipts", receipts);
  ChDir(root);
  StartRecordingScreens();

  // 1. the name of Taxes 1990, the third entry
  SearchWith(yes, {"tax", kEnter});
  EXPECT_EQ(search_return.type, sub_menu);
  EXPECT_TRUE(SameHandle(search_return.h, root));
  EXPECT_EQ(search_return.line, 2);
  EXPECT_EQ(NameShown(), "Taxes 1990");
  // 2. its text, opened in the editor at the hit
  SearchWith(no, {kEsc});
  EXPECT_EQ(search_return.type, document);
  EXPECT_TRUE(SameHandle(search_return.h, taxes));
  EXPECT_TRUE(SameHandle(search_return.menu, root));
  EXPECT_EQ(Cursor.x, 0);
  EXPECT_STREQ(menu_current->s, "Taxes 1990");
  EXPECT_TRUE(WasShown("tax of 1990"));
  // 3.-4. the names of Old tax and Tax
  SearchWith(no, {});
  EXPECT_EQ(search_return.line, 1);
  EXPECT_EQ(NameShown(), "Old tax");
  SearchWith(no, {});
  EXPECT_EQ(search_return.line, 0);
  EXPECT_EQ(NameShown(), "Tax");
  // 5. the text of Tax
  SearchWith(no, {kEsc});
  EXPECT_TRUE(SameHandle(search_return.h, tax));
  EXPECT_EQ(Cursor.x, 7);
  // 6. then the contents of Old tax
  SearchWith(no, {kEsc});
  EXPECT_TRUE(SameHandle(search_return.h, receipts));
  EXPECT_TRUE(SameHandle(search_return.menu, old));
  EXPECT_TRUE(SameHandle(this_menu, old));
  EXPECT_STREQ(MenuName, "Old tax");  // the title: the name its parent lists
  EXPECT_STREQ(menu_current->s, "Receipts");
  // 7. the root's end
  SearchWith(no, {"x"});
  EXPECT_TRUE(WasShown("No more occurrences."));
  EXPECT_EQ(SearchIsFinished, yes);
  // 8. the next F3 asks for a new term
  SearchWith(no, {kEsc});
  EXPECT_TRUE(WasShown("What word/s are you looking for?"));
  EXPECT_EQ(Problems(), "");
}

// A link before the entry counts in its position, so that the navigator's
// bar goes to that very entry and not to another name holding the term.
TEST_F(SearchTest, ANameHitAfterALinkHighlightsThatVeryEntry) {
  handle taxes = Doc({"none"});
  AddEntry("Tax link", Link(Doc({"none"})));
  AddEntry("Taxes", taxes);
  AddEntry("Tax", Doc({"none"}));
  SearchWith(yes, {"tax", kEnter});
  EXPECT_EQ(search_return.line, 2);
  EXPECT_EQ(NameShown(), "Tax");
  SearchWith(no, {});
  EXPECT_EQ(search_return.line, 1);
  EXPECT_EQ(NameShown(), "Taxes");
}

TEST_F(SearchTest, OutwardsThroughTheParentWithoutSearchingTheSameSubMenuAgain) {
  handle root = this_menu;
  handle inner = MakeMenu(root, {{"Plan", Doc({"a plan for the garden"})}});
  handle outer_doc = Doc({"garden tools"});
  AddEntry("Notes", outer_doc);
  AddEntry("Inner", inner);
  ChDir(inner);
  StartRecordingScreens();
  SearchWith(yes, {"garden", kEnter, kEsc});
  EXPECT_TRUE(SameHandle(search_return.menu, inner));
  EXPECT_FALSE(WasShown("Still looking....."));
  SearchWith(no, {kEsc});
  EXPECT_TRUE(SameHandle(search_return.h, outer_doc));
  EXPECT_TRUE(WasShown("Still looking....."));
  // Inner is not searched a second time from the root.
  SearchWith(no, {"x"});
  EXPECT_TRUE(WasShown("No more occurrences."));
}

// The name of the sub-menu the search began in is found in its parent on
// the way outwards; its contents are not searched a second time.
TEST_F(SearchTest, TheNameOfTheSubMenuSearchedFirstIsFoundInItsParent) {
  handle root = this_menu;
  handle inside = Doc({"taxes paid"});
  handle taxes = MakeMenu(root, {{"Paid", inside}});
  AddEntry("Taxes", taxes);
  ChDir(taxes);
  SearchWith(yes, {"taxes", kEnter, kEsc});
  EXPECT_TRUE(SameHandle(search_return.h, inside));
  SearchWith(no, {});
  EXPECT_EQ(search_return.type, sub_menu);
  EXPECT_TRUE(SameHandle(search_return.h, root));
  EXPECT_EQ(NameShown(), "Taxes");
  StartRecordingScreens();
  SearchWith(no, {"x"});
  EXPECT_TRUE(WasShown("No more occurrences."));
}

TEST_F(SearchTest, ATermFoundNowhereSaysSo) {
  AddEntry("Letters", Doc({"dear all"}));
  StartRecordingScreens();
  SearchWith(yes, {"zebra", kEnter, "x"});
  EXPECT_TRUE(WasShown("I couldn't find a single occurrence of it."));
  EXPECT_FALSE(WasShown("No more occurrences."));
}

TEST_F(SearchTest, EscAtTheTermAsksNothingMore) {
  AddEntry("Letters", Doc({"dear all"}));
  StartRecordingScreens();
  SearchWith(yes, {"dear", kEsc});
  EXPECT_TRUE(IsNullHandle(search_return.h));
  EXPECT_FALSE(WasShown("Hit <ESC> to interrupt"));
}

// Esc in the middle: "Search interrupted"; F3 goes on and finds every hit,
// the text it was about to read included.
TEST_F(SearchTest, EscInterruptsAndF3GoesOnWithoutPassingOverAText) {
  std::vector<handle> docs;
  for (int i = 0; i < 12; i++) {
    docs.push_back(Doc({"page " + std::to_string(i), i % 4 == 0 ? "the needle" : "hay"}));
    AddEntry("Page " + std::to_string(i), docs.back());
  }
  StartRecordingScreens();
  static int steps = 0;
  steps = 0;
  SearchStepHook = [] {
    if (++steps != 5) return;  // the step that reads the text of Page 8
    InputFeed("\x1b");
    InputAdvanceTicks(2);  // the lone Esc settles
  };
  SearchWith(yes, {"needle", kEnter, "x"});
  EXPECT_TRUE(WasShown("Search interrupted"));
  SearchStepHook = nullptr;
  std::vector<int> found;
  for (int i = 0; i < 3; i++) {
    SearchWith(no, {kEsc});
    for (int k = 0; k < 12; k++)
      if (SameHandle(search_return.h, docs[static_cast<size_t>(k)])) found.push_back(k);
  }
  EXPECT_EQ(found, (std::vector<int>{8, 4, 0}));
  SearchWith(no, {"x"});
  EXPECT_TRUE(WasShown("No more occurrences."));
}

TEST_F(SearchTest, LinksAreNeitherMatchedNorFollowed) {
  handle root = this_menu;
  handle doc = Doc({"secret"});
  handle hidden = MakeMenu(root, {{"Secret file", doc}});
  // The only ways to the text are links, and a link back to the root
  // leads round in a circle.
  handle menu = MakeMenu(root, {{"Secret link", Link(hidden)}, {"Back", Link(root)}});
  AddEntry("Links", menu);
  AddEntry("Secret text", Link(doc));
  StartRecordingScreens();
  SearchWith(yes, {"secret", kEnter, "x"});
  EXPECT_TRUE(WasShown("I couldn't find a single occurrence of it."));
}

// A damaged tree whose entries and back pointers lead round in a circle is
// searched once, and the search ends.
TEST_F(SearchTest, ACircleOfSubMenusIsSearchedOnce) {
  handle root = this_menu;
  handle a = MakeMenu(root, {});
  handle b = MakeMenu(a, {{"A again", a}, {"Root again", root}, {"Word", Doc({"round"})}});
  // a lists b, and b's back pointer is a; a's own back pointer is b.
  RewriteMenuRecord(a, b, {{"B", b}});
  AddEntry("A", a);
  Script({"x"});  // entering b reports its back pointers' circle
  ChDir(b);
  StartRecordingScreens();
  // Showing the hit enters b again, with the same report.
  SearchWith(yes, {"round", kEnter, "x", kEsc});
  EXPECT_EQ(search_return.type, document);
  ASSERT_FALSE(SearchIsFinished) << ScreenDump();
  SearchWith(no, {"x"});
  EXPECT_TRUE(WasShown("No more occurrences."));
}

// More places than the store starts with: a sub-menu of 1200 sub-menus
// (all waiting on the stack at once), and one of 1500 entries.
TEST_F(SearchTest, ASearchNeedingMorePlacesGrowsTheStore) {
  handle root = this_menu;
  std::vector<StoredEntry> menus;
  for (int i = 0; i < 1200; i++) {
    handle sub = MakeMenu(root, {});
    menus.push_back({"m" + std::to_string(i), sub});
  }
  std::vector<StoredEntry> many;
  for (int i = 0; i < 1500; i++) many.push_back({"e" + std::to_string(i), handle{1, 9000}});
  handle doc = Doc({"the pearl"});
  many.push_back({"Shell", doc});
  handle wide = MakeMenu(root, many);
  menus.push_back({"Wide", wide});
  handle big = MakeMenu(root, menus);
  AddEntry("Big", big);
  SearchWith(yes, {"pearl", kEnter, kEsc});
  EXPECT_TRUE(SameHandle(search_return.h, doc));
  EXPECT_TRUE(SameHandle(search_return.menu, wide));
  EXPECT_GT(SearchStorePlaces(), kStorePlaces);
  EXPECT_EQ(Problems(), "");
}

TEST_F(SearchTest, F3WithoutASearchBegunAsksForTheTerm) {
  std::strcpy(search_term, "tax");
  AddEntry("Tax", Doc({"x"}));
  StartRecordingScreens();
  SearchWith(no, {kEsc});
  EXPECT_TRUE(WasShown("What word/s are you looking for?"));
}

// A name hit in an address card's text opens the card with its form.
TEST_F(SearchTest, ATextHitInAnAddressCardOpensTheCard) {
  handle card = MakeTextItem(address, {"Ann Smith", "1 Hill Road", "", "", "555", "", "met at the fair"});
  AddEntry("Ann", card);
  StartRecordingScreens();
  SearchWith(yes, {"fair", kEnter, kEsc});
  EXPECT_TRUE(SameHandle(search_return.h, card));
  EXPECT_TRUE(WasShown("Name: Ann Smith"));
}

}  // namespace

// ---- random trees -----------------------------------------------------------------
//
// Sound random trees of sub-menus and texts, with links anywhere (to
// ancestors too, so that links lead round in circles) and entries whose
// objects are gone; the search from a random sub-menu, run to its end,
// finds every name and every text of the tree that holds the term exactly
// once, and nothing else.

class RandomTreeSearch : public SearchTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomTreeSearch, FindsEachNameAndTextOnceAndEnds) {
  std::mt19937 random(GetParam());
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> words = {"tax", "taxi", "box", "at", "late", "bat", "sun"};
  auto phrase = [&]() {
    std::string s;
    for (int i = 0, n = 1 + pick(3); i < n; i++) s += (i ? " " : "") + words[static_cast<size_t>(pick(7))];
    return s;
  };
  const std::vector<std::string> terms = {"ta", "at", "x", "box", "sun"};
  std::string term = terms[static_cast<size_t>(pick(5))];
  std::strcpy(search_term, term.c_str());
  // The sub-menus (0 is the root) and each one's parent.
  int menus = 1 + pick(12);
  std::vector<handle> menu = {this_menu};
  std::vector<int> parent = {-1};
  for (int i = 1; i < menus; i++) {
    menu.push_back(MakeMenu(null_handle, {}));
    parent.push_back(pick(i));
  }
  std::vector<std::vector<StoredEntry>> entries(static_cast<size_t>(menus));
  std::set<std::pair<std::string, std::pair<int, int>>> expected;  // kind, handle
  auto key = [](handle h) { return std::make_pair(static_cast<int>(h.block), static_cast<int>(h.ob & 31)); };
  std::vector<handle> texts;
  auto holds = [&](const std::string& s) { return s.find(term) != std::string::npos; };
  for (int i = 1; i < menus; i++) {
    std::string name = phrase();
    entries[static_cast<size_t>(parent[static_cast<size_t>(i)])].push_back({name, menu[static_cast<size_t>(i)]});
    if (holds(name)) expected.insert({"name", key(menu[static_cast<size_t>(i)])});
  }
  for (int i = 0; i < menus; i++) {
    auto& list = entries[static_cast<size_t>(i)];
    for (int d = 0, n = pick(5); d < n; d++) {
      std::string line = phrase();
      handle doc = Doc({"first", line});
      texts.push_back(doc);
      std::string name = phrase();
      list.insert(list.begin() + pick(static_cast<int>(list.size()) + 1), {name, doc});
      if (holds(name)) expected.insert({"name", key(doc)});
      if (holds(line)) expected.insert({"text", key(doc)});
    }
    if (pick(4) == 0) {  // an entry whose object is gone: its name still counts
      handle gone = {static_cast<uint16_t>(pick(32)), static_cast<uint16_t>(9000 + pick(100))};
      std::string name = phrase();
      list.push_back({name, gone});
      if (holds(name)) expected.insert({"name", key(gone)});
    }
  }
  for (int i = 0; i < menus; i++) {  // links, never searched
    auto& list = entries[static_cast<size_t>(i)];
    for (int l = 0, n = pick(3); l < n; l++) {
      handle target = pick(2) || texts.empty() ? menu[static_cast<size_t>(pick(menus))]
                                               : texts[static_cast<size_t>(pick(static_cast<int>(texts.size())))];
      list.insert(list.begin() + pick(static_cast<int>(list.size()) + 1), {phrase() + " tax box sun", Link(target)});
    }
  }
  for (int i = 0; i < menus; i++)
    RewriteMenuRecord(menu[static_cast<size_t>(i)], i ? menu[static_cast<size_t>(parent[static_cast<size_t>(i)])] : null_handle,
                      entries[static_cast<size_t>(i)]);
  ASSERT_EQ(Problems(), "");
  ChDir(menu[static_cast<size_t>(pick(menus))]);

  InitSearch();
  std::multiset<std::pair<std::string, std::pair<int, int>>> found;
  for (int step = 0; step < 1000; step++) {
    handle hit = DoSearch();
    if (IsNullHandle(hit)) break;
    if (search_return.type == sub_menu) {
      // The entry at that position of the sub-menu listing it.
      StoredMenu listing = ReadStoredMenu(hit);
      ASSERT_LT(search_return.line, listing.entries.size());
      found.insert({"name", key(listing.entries[search_return.line].h)});
      SearchTermFound = 0;
    } else {
      found.insert({"text", key(hit)});
    }
  }
  EXPECT_EQ(SearchIsFinished, yes) << "the search did not end";
  std::multiset<std::pair<std::string, std::pair<int, int>>> want(expected.begin(), expected.end());
  EXPECT_EQ(found, want) << "term " << term << ", " << menus << " sub-menus";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomTreeSearch, ::testing::Range(1u, 41u));

// For the end-to-end run of the search (tests/e2e_search.sh): with
// ZUB_SEARCH_TREE set, writes that data file: Archive / Year 1990 holding
// Insurance and Receipts (both texts mention the dentist), and Bulk, a
// sub-menu of many long texts without the word, which takes a while to
// search through.
TEST(SearchTreeProbe, ForTheEndToEndRuns) {
  const char* make = std::getenv("ZUB_SEARCH_TREE");
  if (!make) GTEST_SKIP() << "run by the end-to-end script only";
  const char* count = std::getenv("ZUB_SEARCH_BULK");
  int bulk = count ? std::atoi(count) : 10000;
  InitTools();
  InitFile(make);
  handle root = this_menu;
  std::vector<std::string> words = {"tax",    "garden", "letter", "budget", "meeting", "notes",
                                    "plan",   "the",    "and",    "of",     "invoice", "report",
                                    "house",  "travel", "books",  "music",  "school",  "dinner"};
  // Bulk holds boxes of up to 1000 texts (a sub-menu record holds at most
  // some 4000 entries of this length).
  handle bulk_menu = StoreMenuRecord(root, {});
  std::vector<StoredEntry> boxes;
  std::vector<StoredEntry> texts;
  for (int i = 0; i < bulk; i++) {
    std::vector<std::string> lines;
    for (int k = 0; k < 90; k++) {
      std::string line;
      while (line.size() < 60) line += words[static_cast<size_t>((i * 7 + k * 13 + line.size()) % words.size())] + " ";
      lines.push_back(line);
    }
    texts.push_back({"Page " + std::to_string(i), StoreTextLines(document, lines)});
    if (texts.size() == 1000 || i == bulk - 1) {
      boxes.push_back({"Box " + std::to_string(boxes.size()), StoreMenuRecord(bulk_menu, texts)});
      texts.clear();
    }
  }
  RewriteMenuRecord(bulk_menu, root, boxes);
  handle archive = StoreMenuRecord(root, {});
  handle year = StoreMenuRecord(archive, {
      {"Insurance", StoreTextLines(document, {"The policy covers", "the dentist as well."})},
      {"Receipts", StoreTextLines(document, {"Paid the dentist 40.", "Paid the dentist again 25.",
                                              "Bus fare 2."})}});
  RewriteMenuRecord(archive, root, {{"Year 1990", year}});
  menu_node* p = menu_root;
  while (p->next && p->status != line_insert) p = p->next;
  menu_current = AddMenuEntry(p->last, "Archive", null_handle, line_item);
  SaveMenu(archive);
  p = menu_current;
  menu_current = AddMenuEntry(p, "Bulk", null_handle, line_item);
  SaveMenu(bulk_menu);
  CloseFile();
}
