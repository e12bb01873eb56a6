// HELP, the help file's source: the topics of shell/help/, one file per
// topic, and the making of ZUB.HLP from them (the build runs it through
// the program zub_make_help).
//
// A topic file starts with a line "@N" (optionally "@N joined"): N is the
// line of ZUB.HLP the topic starts on.  Every further line is a line of
// the topic, except "@link T words", a link to the topic at line T whose
// text is the words, and "@at N", which moves the next line to line N of
// ZUB.HLP with empty lines (so that links land where the table wants
// them).  Empty lines at the end of a file do not count.  ZUB.HLP gets each topic on its own line, then empty
// lines and, on the last line before the next topic, the page end (a form
// feed), so that the help window shows one topic at a time; a "joined"
// topic has no page end and runs on into the next one.
// Promises: a file is made only when every check holds; otherwise the
// error names the topic (its line and its source file) and the reason:
//  1. every context the program sets and every link target starts a topic;
//  2. a topic and its page end fit before the next topic;
//  3. no line is longer than 78 characters (the reader would split it) nor
//     than the 40 columns the window shows (39 on a link line, whose last
//     column shows the link mark), and every character has a place in
//     code page 437;
//  4. a link stands exactly on each line of the link table, leading where
//     the table says, and nowhere else.
#ifndef ZUB_SHELL_HELP_SOURCE_H
#define ZUB_SHELL_HELP_SOURCE_H

#include <string>
#include <vector>

// One topic as read from its source file.
struct HelpTopicSource {
  std::string file;                // the source file, for messages
  int start = -1;                  // line of ZUB.HLP the topic starts on
  bool joined = false;             // no page end: runs on into the next topic
  std::vector<std::string> lines;  // the lines after the header, as written
};

// Reads one topic from its text; false with *error set when the header is
// missing or malformed.
bool ParseHelpTopic(const std::string& file, const std::string& text, HelpTopicSource* topic,
                    std::string* error);
// Reads every *.txt file of dir.
bool ReadHelpSources(const std::string& dir, std::vector<HelpTopicSource>* topics,
                     std::string* error);
// The lines of ZUB.HLP (without line ends), or false with *error set.
bool BuildHelpLines(std::vector<HelpTopicSource> topics, std::vector<std::string>* lines,
                    std::string* error);

#endif  // ZUB_SHELL_HELP_SOURCE_H
