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

#include "store/services.h"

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

// The help contexts the program sets: the first line of each one's topic.
// kHelpDiskError, which the store sets too, is the store's (store/services.h).
inline constexpr int kHelpContents = 1;
inline constexpr int kHelpBasicConcept = 17;
inline constexpr int kHelpHelp = 172;
inline constexpr int kHelpPermanent = 184;
inline constexpr int kHelpEditor = 220;
inline constexpr int kHelpEditorCopy = 338;
inline constexpr int kHelpEditorPaste = 346;
inline constexpr int kHelpEditorCut = 352;
inline constexpr int kHelpEditorTools = 404;
inline constexpr int kHelpEditorSearch = 410;
inline constexpr int kHelpReplace = 417;
inline constexpr int kHelpRevert = 438;
inline constexpr int kHelpChangeWidth = 442;
inline constexpr int kHelpTools = 470;
inline constexpr int kHelpSearch = 518;
inline constexpr int kHelpMove = 562;
inline constexpr int kHelpCopy = 581;
inline constexpr int kHelpLink = 590;
inline constexpr int kHelpRenameTool = 641;
inline constexpr int kHelpDelete = 648;
inline constexpr int kHelpSort = 668;
inline constexpr int kHelpImport = 674;
inline constexpr int kHelpExport = 710;
inline constexpr int kHelpPrint = 757;
inline constexpr int kHelpExplode = 773;
inline constexpr int kHelpBackup = 798;
inline constexpr int kHelpOptions = 827;
inline constexpr int kHelpProgramEdit = 846;
inline constexpr int kHelpSaver = 903;
inline constexpr int kHelpOutOfMemory = 988;
inline constexpr int kHelpCorrupted = 1014;
inline constexpr int kHelpPrinting = 1034;
inline constexpr int kHelpDeletedElsewhere = 1067;
inline constexpr int kHelpNothingFound = 1075;
inline constexpr int kHelpHowDoI = 1096;
inline constexpr int kHelpEmptyRoot = 1253;
inline constexpr int kHelpKind = 1268;
inline constexpr int kHelpDocument = 1283;
inline constexpr int kHelpAddress = 1294;
inline constexpr int kHelpProgram = 1304;
inline constexpr int kHelpName = 1316;
inline constexpr int kHelpMenu = 1324;
inline constexpr int kHelpNewSubMenu = 1341;
inline constexpr int kHelpRename = 1356;
inline constexpr int kHelpNotEmpty = 1362;
inline constexpr int kHelpColour = 1368;

// The help contexts the program sets, each with the situation it explains.
struct HelpContextEntry {
  int16_t line;       // first line of the topic
  const char* where;  // the situation, for messages of the generator and tests
};

inline constexpr HelpContextEntry kHelpContextTable[] = {
    {kHelpContents, "contents of help"},
    {kHelpBasicConcept, "the basic concept"},
    {kHelpHelp, "help itself"},
    {kHelpPermanent, "permanent help"},
    {kHelpEditor, "the editor"},
    {kHelpEditorCopy, "copy in the editor"},
    {kHelpEditorPaste, "paste in the editor"},
    {kHelpEditorCut, "cut in the editor"},
    {kHelpEditorTools, "print/move from the editor"},
    {kHelpEditorSearch, "search in the editor"},
    {kHelpReplace, "replace"},
    {kHelpRevert, "revert"},
    {kHelpChangeWidth, "change width"},
    {kHelpTools, "the tools"},
    {kHelpSearch, "search"},
    {kHelpMove, "move"},
    {kHelpCopy, "copy"},
    {kHelpLink, "link"},
    {kHelpRenameTool, "rename"},
    {kHelpDelete, "delete"},
    {kHelpSort, "alphabetical sort"},
    {kHelpImport, "import"},
    {kHelpExport, "export"},
    {kHelpPrint, "print"},
    {kHelpExplode, "explode/implode"},
    {kHelpBackup, "backup"},
    {kHelpOptions, "options"},
    {kHelpProgramEdit, "program edit"},
    {kHelpSaver, "the screen saver"},
    {kHelpOutOfMemory, "out of memory"},
    {kHelpCorrupted, "corrupted data"},
    {kHelpPrinting, "printing"},
    {kHelpDiskError, "disk error"},
    {kHelpDeletedElsewhere, "an object deleted elsewhere"},
    {kHelpNothingFound, "a search that found nothing"},
    {kHelpHowDoI, "how do I..."},
    {kHelpEmptyRoot, "an empty first menu"},
    {kHelpKind, "the kind of a new item, and sub-menu"},
    {kHelpDocument, "document"},
    {kHelpAddress, "address"},
    {kHelpProgram, "program"},
    {kHelpName, "naming a new item"},
    {kHelpMenu, "walking the menus"},
    {kHelpNewSubMenu, "a new sub-menu"},
    {kHelpRename, "renaming"},
    {kHelpNotEmpty, "deleting a sub-menu that is not empty"},
    {kHelpColour, "choosing a colour"},
};

#endif  // ZUB_SHELL_HELP_TABLE_H
