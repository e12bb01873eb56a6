// HELP, the help file's source and the making of ZUB.HLP; see
// help_source.h for the source format and the checks.
#include "shell/help/help_source.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/dosfile.h"
#include "shell/help/help_table.h"

namespace {

// The 40-column limit is the tighter one in practice. The reader's limit only decides which
// message an overlong line gets.
constexpr int kLongestLine = 78;   // the reader splits anything longer
constexpr int kWindowColumns = 40;  // the help window shows this many
constexpr char kPageEnd[] = "\f";
constexpr char kLinkDirective[] = "@link ";
constexpr char kAtDirective[] = "@at ";

std::string Where(const HelpTopicSource& t) {
  return "topic " + std::to_string(t.start) + " (" + t.file + ")";
}

// The number of code page 437 characters of a UTF-8 line, or -1 with *bad
// set to the offending code point when one has no place there or is a
// control character.
int Cp437Length(const std::string& line, unsigned* bad) {
  // The count goes up once per character in the loop header, while the body moves i by the bytes
  // that character took.
  int count = 0;
  for (size_t i = 0; i < line.size(); count++) {
    unsigned char lead = static_cast<unsigned char>(line[i]);
    // Number of continuation bytes the lead byte calls for: 0x41 gives 0, 0xE2 gives 2. A stray
    // continuation byte (0x80 to 0xBF) or anything from 0xF8 up gives -1.
    int extra = lead < 0x80 ? 0 : lead >= 0xF8 ? -1 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2
              : lead >= 0xC0 ? 1 : -1;
    *bad = lead;
    // Also refuses a sequence cut off by the end of the line, so the loop below never reads past
    // it. For malformed bytes *bad holds the lead byte, since no code point was completed.
    if (extra < 0 || line.size() - i <= static_cast<size_t>(extra)) return -1;
    // The mask keeps the payload bits of the lead byte, 0x1F, 0x0F or 0x07 for 1, 2 or 3 further
    // bytes. E2 96 BA, for example, starts as 2, becomes 0x96 and ends as 0x25BA.
    unsigned cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (int k = 1; k <= extra; k++) {
      unsigned char next = static_cast<unsigned char>(line[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    i += static_cast<size_t>(extra) + 1;
    *bad = cp;
    // Control characters include tab and form feed, so a topic cannot end a page from inside its
    // text; page ends come from BuildHelpLines alone.
    if (cp < 0x20 || cp == 0x7F || UnicodeToCp437(cp) < 0) return -1;
  }
  return count;
}

// The words and target of a link line; false when it is none.
bool ParseLink(const std::string& line, int* target, std::string* words) {
  // The directive includes its trailing space, so a bare "@link" is no link and is refused by
  // AddTopicLine as a line starting with @.
  if (line.rfind(kLinkDirective, 0) != 0) return false;
  std::istringstream in(line.substr(sizeof kLinkDirective - 1));
  // "@link 120 Moving about" gives 120 and "Moving about". Without a readable number the target is
  // -1 and the failed stream leaves *words as the caller set it.
  if (!(in >> *target)) *target = -1;
  std::getline(in >> std::ws, *words);
  return true;
}

// Checks one line of a topic and appends it as it goes into the file.
bool AddTopicLine(const HelpTopicSource& t, int line_no, const std::string& line,
                  const std::map<int, int>& links, std::vector<std::string>* out,
                  std::string* error) {
  // The link table of the program is the authority here: source and table must agree on which
  // lines are links and on where each one leads. On failure *error is set and nothing is appended.
  std::string where = Where(t) + ", line " + std::to_string(line_no) + " of ZUB.HLP";
  int target = -1;
  std::string text = line;
  bool is_link = ParseLink(line, &target, &text);
  auto table = links.find(line_no);
  if (is_link && table == links.end()) {
    *error = where + ": a link where the program has none";
    return false;
  }
  if (!is_link && table != links.end()) {
    *error = where + ": the link to " + std::to_string(table->second) + " is missing";
    return false;
  }
  if (is_link && target != table->second) {
    *error = where + ": the link leads to " + std::to_string(target) + ", the program says " +
             std::to_string(table->second);
    return false;
  }
  // "@at N" lines never get this far, because ExpandPlaces has already turned them into empty
  // lines.
  if (!line.empty() && line[0] == '@' && !is_link) {
    *error = where + ": a line cannot start with @ (only \"@link T words\" and \"@at N\")";
    return false;
  }
  unsigned bad = 0;
  int len = Cp437Length(text, &bad);
  if (len < 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", bad);
    *error = where + ": character " + hex + " cannot be shown";
    return false;
  }
  // print_help puts the link mark in the last column of a link line, over whatever text is there,
  // so its words may fill only 39 columns.
  int room = is_link ? kWindowColumns - 1 : kWindowColumns;
  if (len > kLongestLine) {
    *error = where + ": longer than 78 characters, it would be read as two lines";
    return false;
  }
  if (len > room) {
    *error = where + ": " + std::to_string(len) + " characters, the window shows " +
             std::to_string(room) + (is_link ? " on a link line" : "");
    return false;
  }
  // Only the words go into the file, still as UTF-8; the target is left to the link table.
  out->push_back(text);
  return true;
}

// The topic's lines with each "@at N" replaced by the empty lines that
// bring the next line to line N of the file.
bool ExpandPlaces(const HelpTopicSource& t, std::vector<std::string>* out, std::string* error) {
  out->clear();
  for (const std::string& line : t.lines) {
    if (line.rfind(kAtDirective, 0) != 0) {
      out->push_back(line);
      continue;
    }
    int at = std::atoi(line.c_str() + sizeof kAtDirective - 1);
    // File line the next source line would land on. With a topic starting at 100 and three lines
    // so far this is 103, and "@at 110" then adds seven empty lines.
    int here = t.start + static_cast<int>(out->size());
    if (at < here) {
      *error = Where(t) + ": the text before \"" + line + "\" already reaches line " +
               std::to_string(here);
      return false;
    }
    out->resize(out->size() + static_cast<size_t>(at - here));
  }
  return true;
}

// Every line that must start a topic, with what it is for.
std::map<int, std::string> RequiredStarts() {
  std::map<int, std::string> starts;
  // Contexts go in first and link targets only fill gaps, so a line that is both is reported under
  // its context.
  for (const HelpContextEntry& c : kHelpContextTable) starts[c.line] = c.where;
  for (const HelpLinkEntry& l : kHelpLinkTable)
    if (!starts.count(l.target))
      starts[l.target] = "the target of the link on line " + std::to_string(l.line);
  return starts;
}

}  // namespace

bool ParseHelpTopic(const std::string& file, const std::string& text, HelpTopicSource* topic,
                    std::string* error) {
  *topic = HelpTopicSource{};
  topic->file = file;
  std::istringstream in(text);
  std::string header;
  std::getline(in, header);
  if (!header.empty() && header.back() == '\r') header.pop_back();
  std::istringstream head(header);
  char at = 0;
  std::string flag;
  // Accepts a header such as "@120" or "@120 joined".
  if (!(head >> at) || at != '@' || !(head >> topic->start) || topic->start < 0 ||
      topic->start >= kHelpFileLines) {
    *error = file + ": the first line must be \"@N\", N the line the topic starts on (0-" +
             std::to_string(kHelpFileLines - 1) + ")";
    return false;
  }
  if (head >> flag) {
    if (flag != "joined") {
      *error = file + ": unknown word \"" + flag + "\" after the topic's line";
      return false;
    }
    // A joined topic gets no page end, so the window draws on into the topic that follows.
    topic->joined = true;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    topic->lines.push_back(line);
  }
  // Empty lines at the end are layout, not text.
  while (!topic->lines.empty() && topic->lines.back().empty()) topic->lines.pop_back();
  return true;
}

bool ReadHelpSources(const std::string& dir, std::vector<HelpTopicSource>* topics,
                     std::string* error) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    *error = dir + ": cannot read the folder of help topics";
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) names.push_back(name);
  }
  closedir(d);
  // readdir gives names in no fixed order; sorting makes the first error reported the same on
  // every run.
  std::sort(names.begin(), names.end());
  topics->clear();
  for (const std::string& name : names) {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    HelpTopicSource topic;
    // An empty file does not fail f; it goes to ParseHelpTopic, which refuses it for its missing
    // "@N" line.
    if (!f || !ParseHelpTopic(dir + "/" + name, text.str(), &topic, error)) {
      if (!f) *error = dir + "/" + name + ": cannot be read";
      return false;
    }
    topics->push_back(topic);
  }
  return true;
}

// On success *lines holds kHelpFileLines entries and the index of an entry is its help line
// number, which is what contexts and links rely on. The topics are taken by value because they are
// sorted and expanded here.
bool BuildHelpLines(std::vector<HelpTopicSource> topics, std::vector<std::string>* lines,
                    std::string* error) {
  std::sort(topics.begin(), topics.end(),
            [](const HelpTopicSource& a, const HelpTopicSource& b) { return a.start < b.start; });
  // Distinct starts also guarantee that each topic spans at least one line, so room below cannot
  // be negative.
  for (size_t i = 1; i < topics.size(); i++)
    if (topics[i].start == topics[i - 1].start) {
      *error = topics[i].file + " and " + topics[i - 1].file + " both start at line " +
               std::to_string(topics[i].start);
      return false;
    }
  std::set<int> starts;
  for (const HelpTopicSource& t : topics) starts.insert(t.start);
  for (const auto& [line, what] : RequiredStarts())
    if (!starts.count(line)) {
      *error = "no topic starts at line " + std::to_string(line) + " (" + what + ")";
      return false;
    }
  std::map<int, int> links;
  for (const HelpLinkEntry& l : kHelpLinkTable) links[l.line] = l.target;
  lines->clear();
  // Lines before the first topic: empty.
  int first = topics.empty() ? kHelpFileLines : topics[0].start;
  lines->assign(static_cast<size_t>(first), "");
  // The map is ordered, so its first key is the lowest link line. Links before the first topic
  // must be caught here, as the loop below starts at that topic.
  if (!links.empty() && links.begin()->first < first) {
    *error = "the link on line " + std::to_string(links.begin()->first) + " to " +
             std::to_string(links.begin()->second) + " is missing (no topic holds it)";
    return false;
  }
  for (size_t i = 0; i < topics.size(); i++) {
    HelpTopicSource& t = topics[i];
    int next = i + 1 < topics.size() ? topics[i + 1].start : kHelpFileLines;
    // One line is kept for the page end unless the topic is joined: from 100 to a next topic at
    // 110 there is room for 9 lines, or 10 when joined.
    int room = next - t.start - (t.joined ? 0 : 1);
    std::vector<std::string> expanded;
    if (!ExpandPlaces(t, &expanded, error)) return false;
    t.lines = expanded;
    // Checked after the expansion, since "@at" can lengthen a topic well beyond its source lines.
    if (static_cast<int>(t.lines.size()) > room) {
      *error = Where(t) + ": " + std::to_string(t.lines.size()) + " lines" +
               (t.joined ? "" : " and its page end") + " run into the topic at line " +
               std::to_string(next) + " (room for " + std::to_string(room) + ")";
      return false;
    }
    for (size_t k = 0; k < t.lines.size(); k++)
      if (!AddTopicLine(t, t.start + static_cast<int>(k), t.lines[k], links, lines, error))
        return false;
    // The rest of the topic's lines: a link the table wants there is missing.
    for (int n = t.start + static_cast<int>(t.lines.size()); n < next; n++) {
      if (links.count(n)) {
        *error = Where(t) + ": the link on line " + std::to_string(n) + " to " +
                 std::to_string(links[n]) + " is missing (the topic ends before it)";
        return false;
      }
      // Pads up to the next topic so that its first line lands on its own number. The form feed
      // goes on the last line before it, 109 in the example above, where ReprintHelp stops
      // drawing.
      lines->push_back(!t.joined && n == next - 1 ? kPageEnd : "");
    }
  }
  return true;
}
