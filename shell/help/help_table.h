// HELP, fixed tables: where the topics of the help file ZUB.HLP begin and
// which of its lines are links.  They are part of the program, not of the
// file; the help file is generated from shell/help/ against these same
// tables (shell/help/help_source.cc), so the two cannot drift apart.
//
// A topic is addressed by the line of ZUB.HLP it starts on.  Every help
// context the program sets names such a line, and so does every link
// target.  Changing a number here means moving that topic in shell/help/.
#ifndef ZUB_SHELL_HELP_TABLE_H
#define ZUB_SHELL_HELP_TABLE_H

#include <cstdint>

// Lines of the help file the viewer addresses (0 to 1395).
inline constexpr int kHelpFileLines = 1396;

// One link: the line it is on and the line it leads to.
struct HelpLinkEntry {
  int16_t line;    // line of ZUB.HLP that is a link
  int16_t target;  // line that following it shows at the window's top
};

inline constexpr HelpLinkEntry kHelpLinkTable[] = {
    {8, 17},      {9, 72},      {10, 1096},   {11, 944},    {12, 846},    {13, 220},
    {14, 172},    {15, 1375},   {105, 172},   {106, 220},   {107, 470},   {108, 110},
    {164, 220},   {165, 470},   {166, 451},   {167, 846},   {168, 773},   {169, 1},
    {213, 1},     {214, 72},    {215, 17},    {226, 247},   {227, 271},   {228, 384},
    {229, 398},   {230, 451},   {408, 470},   {503, 172},   {504, 518},   {505, 562},
    {506, 581},   {507, 590},   {508, 641},   {509, 668},   {510, 648},   {511, 710},
    {512, 674},   {513, 757},   {514, 798},   {515, 827},   {842, 903},   {928, 470},
    {966, 846},   {1031, 1375}, {1045, 757},  {1064, 798},  {1073, 590},  {1093, 518},
    {1098, 1110}, {1099, 1125}, {1100, 1125}, {1101, 1182}, {1102, 846},  {1103, 518},
    {1104, 1211}, {1105, 1234}, {1106, 1169}, {1107, 470},  {1166, 710},  {1177, 710},
    {1178, 674},  {1204, 470},  {1205, 562},  {1206, 581},  {1207, 641},  {1208, 590},
    {1209, 648},
};

// The help contexts the program sets, each with the situation it explains.
struct HelpContextEntry {
  int16_t line;       // first line of the topic
  const char* where;  // the situation, for messages of the generator and tests
};

inline constexpr HelpContextEntry kHelpContextTable[] = {
    {1, "contents of help"},
    {17, "the basic concept"},
    {172, "help itself"},
    {184, "permanent help"},
    {220, "the editor"},
    {338, "copy in the editor"},
    {346, "paste in the editor"},
    {352, "cut in the editor"},
    {404, "print/move from the editor"},
    {410, "search in the editor"},
    {417, "replace"},
    {438, "revert"},
    {442, "change width"},
    {470, "the tools"},
    {518, "search"},
    {562, "move"},
    {581, "copy"},
    {590, "link"},
    {641, "rename"},
    {648, "delete"},
    {668, "alphabetical sort"},
    {674, "import"},
    {710, "export"},
    {757, "print"},
    {773, "explode/implode"},
    {798, "backup"},
    {827, "options"},
    {846, "program edit"},
    {903, "the screen saver"},
    {988, "out of memory"},
    {1014, "corrupted data"},
    {1034, "printing"},
    {1047, "disk error"},
    {1067, "an object deleted elsewhere"},
    {1075, "a search that found nothing"},
    {1096, "how do I..."},
    {1253, "an empty first menu"},
    {1268, "the kind of a new item, and sub-menu"},
    {1283, "document"},
    {1294, "address"},
    {1304, "program"},
    {1316, "naming a new item"},
    {1324, "walking the menus"},
    {1341, "a new sub-menu"},
    {1356, "renaming"},
    {1362, "deleting a sub-menu that is not empty"},
    {1368, "choosing a colour"},
};

#endif  // ZUB_SHELL_HELP_TABLE_H
