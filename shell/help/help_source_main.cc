// zub_make_help TOPICS-FOLDER OUTPUT: makes the help file ZUB.HLP from the
// topic files (see help_source.h).  Run by the build; a topic that does not
// fit its place fails the build with a message naming it.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "shell/help/help_source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zub_make_help TOPICS-FOLDER OUTPUT\n");
    return 2;
  }
  std::vector<HelpTopicSource> topics;
  std::vector<std::string> lines;
  std::string error;
  if (!ReadHelpSources(argv[1], &topics, &error) || !BuildHelpLines(topics, &lines, &error)) {
    std::fprintf(stderr, "zub_make_help: %s\n", error.c_str());
    return 1;
  }
  std::string temp = std::string(argv[2]) + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    if (!out) {
      std::fprintf(stderr, "zub_make_help: %s: cannot be written\n", temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "zub_make_help: %s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
