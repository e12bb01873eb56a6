// TOOLS, interchange formats: address cards as vCard and CSV, the tree as
// OPML, Markdown and one HTML page.  This module knows the formats only: it
// turns a tree of plain records (texts in UTF-8) into a file's bytes and a
// file's bytes back into such a tree.  Reading the tree out of the store and
// storing what was read (code page 437, stand-ins, the item limits) is the
// export's and import's work (tools_interchange.cc).
//
// Promises:
//  1. Every name and text is escaped for the format it goes into: nothing a
//     user typed can end a field, an element, an attribute or a row early,
//     or start markup of its own.
//  2. A card written as vCard or CSV and read back gives the same name,
//     address lines, phone, details and free-text lines; a tree written as
//     OPML and read back gives the same names and texts (documents for
//     every leaf: a program item goes out as its commands and comes back a
//     document, never a program).
//  3. Reading never trusts the file: folded and quoted lines of any length,
//     invalid UTF-8 (left for the caller's conversion to count), unclosed
//     markup and entity declarations (refused: no entity is expanded) end in
//     a clear reason or a tree, never in a fault; binary vCard properties
//     (PHOTO, KEY, LOGO, SOUND) are left out and counted.
#ifndef ZUB_SHELL_TOOLS_INTERCHANGE_H
#define ZUB_SHELL_TOOLS_INTERCHANGE_H

#include <string>
#include <vector>

// An address card: the six lines of its form and its free text.
struct XCard {
  std::string name;
  std::string address[3];
  std::string phone;
  std::string details;
  std::vector<std::string> notes;  // the free-text lines below the divider
};

enum XKind { x_menu, x_document, x_card, x_program };

// One item of a tree.  A document's text holds its paragraphs, each ended
// by '\n' (the stored lines with soft breaks and word cuts joined); a
// program's holds its commands, one a line.
struct XItem {
  XKind kind = x_document;
  std::string name;
  std::string text;             // documents and programs
  XCard card;                   // cards
  std::vector<XItem> children;  // sub-menus
};

// What a read met besides the tree.
struct XReadNotes {
  int binary_left_out = 0;  // vCard properties with binary values
  std::string error;        // why the file could not be read ("" when it was)
};

// ---- vCard ----------------------------------------------------------------
// Cards as vCard 4.0: FN, ADR (the address lines as its street), TEL, NOTE
// (the details line, then the free text but for its "LABEL: value" lines
// whose label is a vCard property: those become that property).  CRLF line
// ends, lines folded at 75 bytes without splitting a character.
std::string VcardWrite(const std::vector<XCard>& cards);
// vCard 2.1, 3.0 and 4.0: folded lines, quoted-printable and Latin-1 values
// of 2.1, groups, parameters.  False with notes->error when the bytes hold
// no card.
bool VcardRead(const std::string& bytes, std::vector<XCard>* cards, XReadNotes* notes);

// ---- CSV -------------------------------------------------------------------
// Cards as rows under the header row Name, Address 1, Address 2, Address 3,
// Phone, Details, Notes (the free text, its lines in one quoted field), as
// RFC 4180 quotes them.
std::string CsvWrite(const std::vector<XCard>& cards);
// Columns found by their header names, in any order and any case; any other
// column becomes a free-text line "LABEL: value".
bool CsvRead(const std::string& bytes, std::vector<XCard>* cards, XReadNotes* notes);

// ---- OPML -------------------------------------------------------------------
// The tree as an OPML 2.0 outline: a sub-menu an outline with children, a
// document's, a card's or a program's text in the `_note` of its outline.
std::string OpmlWrite(const XItem& top);
// An outline read back: a node with children becomes a sub-menu (its note,
// if it has one, a document of the same name first in it), any other node a
// document whose text is its note.  *top is a sub-menu of the body's nodes.
bool OpmlRead(const std::string& bytes, XItem* top, XReadNotes* notes);

// ---- Markdown and HTML --------------------------------------------------------
// Headings by depth for sub-menus, documents as paragraphs, cards as lists,
// programs as code blocks.
std::string MarkdownWrite(const XItem& top);
// One standalone page: every item a collapsible section (details and
// summary), texts escaped, UTF-8, no script.
std::string HtmlWrite(const XItem& top);

// The lines of a card's form as the card shows them ("Name: Ann", ...,
// then the free text), for the formats that hold a card as text.
std::string CardAsText(const XCard& card);

#endif  // ZUB_SHELL_TOOLS_INTERCHANGE_H
