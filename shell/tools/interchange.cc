// TOOLS, interchange formats.  See shell/tools/interchange.h for what it
// promises.
#include "shell/tools/interchange.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// ---- small text helpers ----------------------------------------------------------

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Strips blanks and tabs only; line ends at either side stay.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// A line feed ends a line and does not start another: "a\n" gives one line, "a\n\n" gives "a" and
// an empty one, and empty text gives none.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Puts line feeds between the lines but none after the last, so a single empty line at the end is
// lost when SplitLines reads the text back: {"a", ""} becomes "a\n" and then {"a"}.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); i++) out += (i ? "\n" : "") + lines[i];
  return out;
}

// A line that ends in CR LF or LF, without its end.
std::vector<std::string> PhysicalLines(const std::string& bytes) {
  std::vector<std::string> lines = SplitLines(bytes);
  for (std::string& l : lines)
    if (!l.empty() && l.back() == '\r') l.pop_back();
  return lines;
}

// Latin-1 bytes as UTF-8.
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Code points 0x80 to 0xFF take two bytes, the top two bits in the first and the low six in
      // the second: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string StripBom(const std::string& bytes) {
  return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
}

// ---- vCard: writing -------------------------------------------------------------------

// The properties a "LABEL: value" line of a card's free text may stand for.
const char* const kVcardTextProperties[] = {
    "EMAIL", "ORG",  "URL",    "TITLE",  "ROLE",   "NICKNAME", "BDAY", "ANNIVERSARY", "GENDER",
    "LANG",  "TZ",   "GEO",    "CATEGORIES", "IMPP", "RELATED", "UID",  "KIND",  "CALURI",
    "FBURL", "CALADRURI", "SOURCE", "MEMBER", "TEL", "ADR", "NOTE", "LABEL", "MAILER", "X-"};

bool IsVcardProperty(const std::string& label) {
  std::string up = Upper(label);
  // Any name that goes on after "X-" is an extension property; "X-" alone is not, which is why the
  // loop below passes over that entry of the table.
  if (up.size() > 2 && up.compare(0, 2, "X-") == 0) return true;
  for (const char* p : kVcardTextProperties)
    if (up == p && up != "X-") return true;
  return false;
}

// A free-text line "LABEL: value" whose label is a property: its label and value.
bool PropertyLine(const std::string& line, std::string* label, std::string* value) {
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string l = line.substr(0, colon);
  // A label with a blank, tab, semicolon or comma in it is ordinary prose: "Title: Dr" is a
  // property line, "Call back: Monday" stays in the note.
  if (l.find_first_of(" \t;,") != std::string::npos || !IsVcardProperty(l)) return false;
  *label = Upper(l);
  *value = Trim(line.substr(colon + 1));
  return true;
}

// A text value escaped (RFC 6350, 3.4): backslash, comma, semicolon and
// line end.
std::string VcardEscape(const std::string& s) {
  // A line feed becomes the two characters \n, so a value stays on one content line until it is
  // folded. Carriage returns are dropped.
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == ',' || c == ';') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

// A content line folded at 75 bytes, never inside a UTF-8 character.
void AppendFolded(std::string* out, const std::string& line) {
  size_t at = 0, room = 75;
  while (line.size() - at > room) {
    // If the byte after the cut is a UTF-8 continuation byte (10xxxxxx), the cut moves left to the
    // start of that character, so a piece may fall short of 75 bytes. A line of exactly 75 bytes
    // is not folded.
    size_t cut = at + room;
    while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut--;
    *out += line.substr(at, cut - at) + "\r\n ";
    at = cut;
    room = 74;  // the blank that begins a continuation counts
  }
  *out += line.substr(at) + "\r\n";
}

}  // namespace

// Writes each card so that VcardRead can sort it back into fields: the details and the plain notes
// go into one NOTE, and note lines that look like properties become properties of their own after
// it.
std::string VcardWrite(const std::vector<XCard>& cards) {
  std::string out;
  for (const XCard& c : cards) {
    out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    AppendFolded(&out, "FN:" + VcardEscape(c.name));
    if (!c.address[0].empty() || !c.address[1].empty() || !c.address[2].empty()) {
      // Empty address lines are dropped from the end only. One in the middle stays, so that {"A",
      // "", "C"} comes back with C still on the third line.
      std::vector<std::string> street;
      for (const std::string& a : c.address) street.push_back(a);
      while (!street.empty() && street.back().empty()) street.pop_back();
      // The street is the third of ADR's seven components. The separating semicolons are added
      // outside VcardEscape, which escapes those in the street itself.
      AppendFolded(&out, "ADR:;;" + VcardEscape(JoinLines(street)) + ";;;;");
    }
    if (!c.phone.empty()) AppendFolded(&out, "TEL:" + VcardEscape(c.phone));
    // The details take the first line of the note even when empty, because TakeProperty reads the
    // first line back as the details. Without details, a note "x" is written as NOTE:\nx.
    std::vector<std::string> note = {c.details};
    std::vector<std::string> properties;
    for (const std::string& line : c.notes) {
      std::string label, value;
      if (PropertyLine(line, &label, &value)) properties.push_back(label + ":" + VcardEscape(value));
      else note.push_back(line);
    }
    while (note.size() > 1 && note.back().empty()) note.pop_back();
    // Nothing is written when all that is left is the empty details line.
    if (note.size() > 1 || !note[0].empty()) AppendFolded(&out, "NOTE:" + VcardEscape(JoinLines(note)));
    for (const std::string& p : properties) AppendFolded(&out, p);
    out += "END:VCARD\r\n";
  }
  return out;
}

namespace {

// ---- vCard: reading --------------------------------------------------------------------

struct ContentLine {
  std::string name;                 // upper case, without its group
  std::vector<std::string> params;  // upper case, as written ("TYPE=WORK", "QUOTED-PRINTABLE")
  std::string value;
};

// Matches a bare parameter, as vCard 2.1 writes it (";QUOTED-PRINTABLE"), as well as the value of
// a named one ("ENCODING=QUOTED-PRINTABLE"). want must be in upper case, because ParseContentLine
// stores parameters that way. A list such as "HOME,WORK" is compared as a whole.
bool HasParam(const ContentLine& l, const char* want) {
  for (const std::string& p : l.params)
    if (p == want || (p.find('=') != std::string::npos && p.substr(p.find('=') + 1) == want)) return true;
  return false;
}

// Gives the value of the first parameter with this key, in upper case, or an empty string when
// there is none.
std::string ParamValue(const ContentLine& l, const char* key) {
  std::string prefix = std::string(key) + "=";
  for (const std::string& p : l.params)
    if (p.compare(0, prefix.size(), prefix) == 0) return p.substr(prefix.size());
  return "";
}

bool QuotedPrintable(const ContentLine& l) { return HasParam(l, "QUOTED-PRINTABLE"); }

// Splits "group.NAME;P1;P2:value" (a colon inside a quoted parameter value
// does not end the name part).
bool ParseContentLine(const std::string& line, ContentLine* out) {
  bool quoted = false;
  size_t colon = std::string::npos;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string::npos) return false;
  std::string head = line.substr(0, colon);
  out->value = line.substr(colon + 1);
  out->params.clear();
  size_t semi = head.find(';');
  // Without a semicolon, semi is npos and the whole head is the name; the loop over the parameters
  // below then does not run.
  std::string name = head.substr(0, semi);
  // A group prefix is cut off, so that "item1.TEL" is read as TEL.
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(dot + 1);
  out->name = Upper(Trim(name));
  while (semi != std::string::npos) {
    size_t next = head.find(';', semi + 1);
    std::string p = head.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
    p.erase(std::remove(p.begin(), p.end(), '"'), p.end());
    out->params.push_back(Upper(Trim(p)));
    semi = next;
  }
  // A line such as ":x" has no name and is refused, though out has been overwritten by then;
  // callers must not use it after false.
  return !out->name.empty();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodeQuotedPrintable(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    int hi = -1, lo = -1;
    // An '=' that is not followed by two hex digits is kept as it stands. The bytes are not
    // interpreted here: "=C3=A9" gives two bytes that form one UTF-8 character.
    if (s[i] == '=' && i + 2 < s.size() && (hi = HexDigit(s[i + 1])) >= 0 && (lo = HexDigit(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One component's text unescaped; components of a compound value are
// split at unescaped semicolons.
std::vector<std::string> VcardComponents(const std::string& value) {
  // Starts with one part, so an empty value yields one empty component. "a\;b;c" gives "a;b" and
  // "c"; a backslash at the very end stays in the text.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      char e = value[++i];
      parts.back() += (e == 'n' || e == 'N') ? '\n' : e;
    } else if (c == ';') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// A text value unescaped, its line ends (CR LF of a decoded value too) as LF.
std::string VcardText(const std::string& value) {
  // For values that are a single text: splitting serves only to undo the escapes, and the parts
  // are joined again with the semicolons that split them, so one left unescaped in a name or note
  // is not lost.
  std::vector<std::string> parts = VcardComponents(value);
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) out += (i ? ";" : "") + parts[i];
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return out;
}

// The logical lines of the bytes: folded lines joined (a line beginning
// with a blank or a tab goes on the one before), and the soft line breaks
// of 2.1's quoted-printable values ("=" at a line's end) joined too.
std::vector<std::string> LogicalLines(const std::string& bytes) {
  std::vector<std::string> out;
  bool continues_qp = false;
  for (const std::string& line : PhysicalLines(StripBom(bytes))) {
    // After a quoted-printable soft break a leading blank belongs to the value, so such a line is
    // not treated as a folded one and is joined whole below.
    if (!out.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t') && !continues_qp) {
      out.back() += line.substr(1);
    } else if (continues_qp && !out.empty()) {
      out.back() += line;
    } else {
      out.push_back(line);
    }
    std::string& last = out.back();
    ContentLine probe;
    // The joined line is parsed again each time, because an '=' at the end means a soft break only
    // in a quoted-printable property; in others, such as base64 padding, it is part of the value.
    continues_qp = !last.empty() && last.back() == '=' && ParseContentLine(last, &probe) && QuotedPrintable(probe);
    if (continues_qp) last.pop_back();
  }
  return out;
}

bool IsBinaryProperty(const ContentLine& l) {
  static const char* const kBinary[] = {"PHOTO", "KEY", "LOGO", "SOUND"};
  for (const char* b : kBinary)
    if (l.name == b) return true;
  // Other properties count as binary when their encoding is base64, whichever way the parameter is
  // written.
  return HasParam(l, "BASE64") || HasParam(l, "B");
}

void PutAddress(XCard* card, const std::string& value) {
  std::vector<std::string> parts = VcardComponents(value);
  // ADR's components are post office box, extended address, street, locality, region, postal code
  // and country. Missing ones are filled with empty strings so that the indexes below exist.
  parts.resize(7);
  // The street's lines as they are, empty ones between them too (a card's
  // second address line may be empty while its third is not).
  std::vector<std::string> lines;
  for (const std::string& s : SplitLines(parts[2])) lines.push_back(Trim(s));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The extended address goes in front of the street, and the post office box in front of both.
  for (const std::string& s : SplitLines(parts[1]))
    if (!Trim(s).empty()) lines.insert(lines.begin(), Trim(s));
  if (!Trim(parts[0]).empty()) lines.insert(lines.begin(), Trim(parts[0]));
  std::string town;
  // Locality, region and postal code share one line, separated by blanks.
  for (int i = 3; i <= 5; i++)
    if (!Trim(parts[static_cast<size_t>(i)]).empty()) town += (town.empty() ? "" : " ") + Trim(parts[static_cast<size_t>(i)]);
  if (!town.empty()) lines.push_back(town);
  if (!Trim(parts[6]).empty()) lines.push_back(Trim(parts[6]));
  for (size_t i = 0; i < lines.size(); i++) {
    // A card has three address lines, so the third takes whatever is left, joined by commas. With
    // an extended address, a street, a town and a country, it reads "town, country".
    size_t slot = std::min<size_t>(i, 2);
    if (!lines[i].empty()) card->address[slot] += (card->address[slot].empty() ? "" : ", ") + lines[i];
  }
}

// The value of l as UTF-8 text: quoted-printable and Latin-1 decoded.
std::string DecodedValue(const ContentLine& l) {
  // Quoted-printable is undone first because the character set describes the bytes it yields:
  // "=E9" in ISO-8859-1 becomes the byte E9 and then C3 A9. Values in a character set not named
  // here pass unchanged.
  std::string v = QuotedPrintable(l) ? DecodeQuotedPrintable(l.value) : l.value;
  std::string charset = ParamValue(l, "CHARSET");
  if (charset == "ISO-8859-1" || charset == "WINDOWS-1252" || charset == "LATIN1") v = Latin1ToUtf8(v);
  return v;
}

struct CardBeingRead {
  XCard card;
  std::string n_name;  // from N, for a card without FN
  bool has_fn = false, has_adr = false, has_tel = false, has_note = false;
};

// Sorts one property into the card. The first FN, ADR, TEL and NOTE fill the card's own fields;
// later ones, and properties without a field, become "NAME: value" lines in the notes, a form that
// VcardWrite can turn back into properties. N is kept aside, and binary values are only counted.
void TakeProperty(CardBeingRead* r, const ContentLine& l, XReadNotes* notes) {
  if (l.name == "VERSION" || l.name == "PRODID" || l.name == "BEGIN" || l.name == "END") return;
  if (IsBinaryProperty(l)) {
    notes->binary_left_out++;
    return;
  }
  std::string value = DecodedValue(l);
  if (l.name == "FN" && !r->has_fn) {
    r->card.name = VcardText(value);
    r->has_fn = true;
  } else if (l.name == "N") {
    std::vector<std::string> n = VcardComponents(value);
    n.resize(5);
    std::string name;
    // N stores family, given, additional, prefix and suffix in that order; the name is put
    // together as it is spoken, so "Smith;Ann;;Dr;" gives "Dr Ann Smith".
    for (const std::string& part : {n[3], n[1], n[2], n[0], n[4]})
      if (!Trim(part).empty()) name += (name.empty() ? "" : " ") + Trim(part);
    r->n_name = name;
  } else if (l.name == "ADR" && !r->has_adr) {
    PutAddress(&r->card, value);
    r->has_adr = true;
  } else if (l.name == "TEL" && !r->has_tel) {
    r->card.phone = VcardText(value);
    r->has_tel = true;
  } else if (l.name == "NOTE" && !r->has_note) {
    std::vector<std::string> lines = SplitLines(VcardText(value));
    if (!lines.empty()) {
      r->card.details = lines[0];
      // Inserted at the front, so that the lines of the note come before property lines already
      // collected, wherever NOTE stands in the card.
      r->card.notes.insert(r->card.notes.begin(), lines.begin() + 1, lines.end());
    }
    r->has_note = true;
  } else {
    std::string text = VcardText(value);
    // Each entry of notes is a single line, so line ends within a value become blanks.
    for (char& c : text)
      if (c == '\n') c = ' ';
    r->card.notes.push_back(l.name + ": " + text);
  }
}

}  // namespace

// Collects the properties between BEGIN and END into one card at a time. Fails only when no card
// was completed; a card whose END is missing is left out, and lines outside a card are ignored.
bool VcardRead(const std::string& bytes, std::vector<XCard>* cards, XReadNotes* notes) {
  cards->clear();
  CardBeingRead current;
  bool inside = false;
  // A line that is no content line (such as the lines of a 2.1 base64
  // value that are not folded) is passed over.
  for (const std::string& line : LogicalLines(bytes)) {
    ContentLine l;
    if (!ParseContentLine(line, &l)) continue;
    if (l.name == "BEGIN" && Upper(Trim(l.value)) == "VCARD") {
      // Starts from an empty state, which also discards a card that was begun but not ended.
      current = CardBeingRead{};
      inside = true;
    } else if (l.name == "END" && Upper(Trim(l.value)) == "VCARD" && inside) {
      // Decided only at the end of the card, since N and FN may come in either order.
      if (!current.has_fn) current.card.name = current.n_name;
      cards->push_back(current.card);
      inside = false;
    } else if (inside) {
      TakeProperty(&current, l, notes);
    }
  }
  if (cards->empty()) {
    notes->error = "it holds no card (no BEGIN:VCARD ... END:VCARD)";
    return false;
  }
  return true;
}

namespace {

// ---- CSV ---------------------------------------------------------------------------------

const char* const kCsvColumns[] = {"Name", "Address 1", "Address 2", "Address 3", "Phone", "Details", "Notes"};
// The position of a column in the table above is also its index in the array of CsvWrite and its
// case in CsvRead, so the three must change together.
constexpr int kCsvColumnCount = 7;

std::string CsvField(const std::string& s) {
  // A blank at either end needs quotes too, because CsvRows trims fields that are not quoted.
  bool quote = s.find_first_of(",\"\r\n") != std::string::npos || (!s.empty() && (s[0] == ' ' || s.back() == ' '));
  if (!quote) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += "\"\"";
    else if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out + "\"";
}

// The rows of RFC 4180 text (LF alone ends a row too; a quoted field may
// hold line ends).  False when a quoted field is never closed.
bool CsvRows(const std::string& bytes, std::vector<std::vector<std::string>>* rows) {
  std::vector<std::string> row;
  std::string field;
  // was_quoted outlives the closing quote, so that end_field knows to keep the field's own blanks.
  bool quoted = false, was_quoted = false;
  auto end_field = [&] {
    row.push_back(was_quoted ? field : Trim(field));
    field.clear();
    was_quoted = false;
  };
  auto end_row = [&] {
    end_field();
    // A row with one empty field is a blank line and is skipped; a row of commas alone is kept.
    if (!(row.size() == 1 && row[0].empty())) rows->push_back(row);
    row.clear();
  };
  for (size_t i = 0; i < bytes.size(); i++) {
    char c = bytes[i];
    if (quoted) {
      // Inside quotes, a doubled quote stands for one. This must be tested before the closing
      // quote, or the field would end at the first of the pair.
      if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
        field += '"';
        i++;
      } else if (c == '"') {
        // Only leaves the quoted state; the field itself ends at the next comma or line feed.
        quoted = false;
      } else if (c != '\r') {
        field += c;
      }
    } else if (c == '"' && Trim(field).empty()) {
      field.clear();
      quoted = was_quoted = true;
    } else if (c == ',') {
      end_field();
    } else if (c == '\n') {
      end_row();
    } else if (c != '\r') {
      field += c;
    }
  }
  if (quoted) return false;
  // Takes in a last row that has no line end; after a final line feed both are empty and no row is
  // added.
  if (!field.empty() || !row.empty()) end_row();
  return true;
}

}  // namespace

std::string CsvWrite(const std::vector<XCard>& cards) {
  std::string out;
  for (int i = 0; i < kCsvColumnCount; i++) out += std::string(i ? "," : "") + kCsvColumns[i];
  out += "\r\n";
  for (const XCard& c : cards) {
    const std::string fields[kCsvColumnCount] = {c.name,  c.address[0], c.address[1], c.address[2],
                                                 c.phone, c.details,    JoinLines(c.notes)};
    for (int i = 0; i < kCsvColumnCount; i++) out += (i ? "," : "") + CsvField(fields[i]);
    out += "\r\n";
  }
  return out;
}

// Finds the columns by their header names, ignoring case and blanks around them, so they may come
// in any order and some may be missing. One known name is enough to accept the file.
bool CsvRead(const std::string& bytes, std::vector<XCard>* cards, XReadNotes* notes) {
  cards->clear();
  std::vector<std::vector<std::string>> rows;
  if (!CsvRows(StripBom(bytes), &rows)) {
    notes->error = "a quoted field is never closed";
    return false;
  }
  if (rows.empty()) {
    notes->error = "it holds no header row";
    return false;
  }
  const std::vector<std::string>& header = rows[0];
  std::vector<int> column_of(header.size(), -1);  // header column -> card field, -1 other
  bool any_known = false;
  for (size_t h = 0; h < header.size(); h++)
    for (int k = 0; k < kCsvColumnCount; k++)
      if (Upper(Trim(header[h])) == Upper(kCsvColumns[k])) {
        column_of[h] = k;
        any_known = true;
      }
  if (!any_known) {
    notes->error = "its header row names none of the columns Name, Address 1-3, Phone, Details, Notes";
    return false;
  }
  for (size_t r = 1; r < rows.size(); r++) {
    XCard card;
    std::vector<std::string> others;
    // A short row leaves the remaining fields of the card empty, and cells beyond the header row
    // are ignored.
    for (size_t h = 0; h < rows[r].size() && h < header.size(); h++) {
      const std::string& v = rows[r][h];
      switch (column_of[h]) {
        case 0: card.name = v; break;
        case 1: card.address[0] = v; break;
        case 2: card.address[1] = v; break;
        case 3: card.address[2] = v; break;
        case 4: card.phone = v; break;
        case 5: card.details = v; break;
        case 6: card.notes = SplitLines(v); break;
        default:
          // A filled cell in an unknown column is kept as a "Header: value" note. These lines wait
          // in others until the row is done, because the Notes column assigns card.notes and would
          // wipe out any added before it.
          if (!v.empty()) {
            std::string flat = v;
            std::replace(flat.begin(), flat.end(), '\n', ' ');
            others.push_back(Trim(header[h]) + ": " + flat);
          }
      }
    }
    card.notes.insert(card.notes.end(), others.begin(), others.end());
    cards->push_back(card);
  }
  return true;
}

// The name line is written even when the name is empty; the other fields appear only when filled.
std::string CardAsText(const XCard& c) {
  std::string out = "Name: " + c.name + "\n";
  for (int i = 0; i < 3; i++)
    if (!c.address[i].empty()) out += std::string(i == 0 ? "Address: " : "         ") + c.address[i] + "\n";
  if (!c.phone.empty()) out += "Phone: " + c.phone + "\n";
  if (!c.details.empty()) out += "Details: " + c.details + "\n";
  for (const std::string& n : c.notes) out += n + "\n";
  return out;
}

namespace {

// ---- markup escaping ------------------------------------------------------------------------

std::string XmlEscape(const std::string& s, bool attribute) {
  // In an attribute, line feeds and tabs are written as character references, since an XML parser
  // turns raw ones into blanks and a note would come back as a single line. Carriage returns are
  // dropped in both cases.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\'': out += attribute ? "&#39;" : "'"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\r': break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default:
        // Control characters have no place in XML 1.0: a blank instead.
        out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
  }
  return out;
}

// The text of an item as it goes into a note or a section.
std::string ItemText(const XItem& item) { return item.kind == x_card ? CardAsText(item.card) : item.text; }

// ---- OPML ---------------------------------------------------------------------------------------

void AppendOutline(std::string* out, const XItem& item, int depth) {
  std::string indent(static_cast<size_t>(2 * depth + 4), ' ');
  *out += indent + "<outline text=\"" + XmlEscape(item.name, true) + "\"";
  if (item.kind != x_menu) {
    // The note goes out without its final line feeds; OpmlStart adds one again, so "a\n" survives
    // the round trip.
    std::string note = ItemText(item);
    while (!note.empty() && note.back() == '\n') note.pop_back();
    if (!note.empty()) *out += " _note=\"" + XmlEscape(note, true) + "\"";
  }
  // An outline without children closes itself. An empty sub-menu is written this way too, and
  // OpmlEnd makes a sub-menu only of an outline that has children.
  if (item.kind != x_menu || item.children.empty()) {
    *out += "/>\n";
    return;
  }
  *out += ">\n";
  for (const XItem& child : item.children) AppendOutline(out, child, depth + 1);
  *out += indent + "</outline>\n";
}

// The OPML reader's state, handed to expat's callbacks.
struct OpmlReader {
  XML_Parser parser = nullptr;
  std::vector<XItem*> open;  // the outline being read and those around it
  XItem* top = nullptr;
  bool in_body = false;
  std::string error;
};

constexpr int kDeepestOutline = 100;

void XMLCALL OpmlStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* r = static_cast<OpmlReader*>(data);
  if (std::strcmp(name, "body") == 0) {
    r->in_body = true;
    return;
  }
  if (!r->in_body || std::strcmp(name, "outline") != 0) return;
  // open also holds top, so 100 nested outlines are let through and the 101st is refused.
  if (r->open.size() > kDeepestOutline) {
    // The reason is set before the parser stops, so that OpmlRead reports it instead of expat's
    // message about an aborted parse.
    r->error = "its outline lies more than 100 levels deep";
    XML_StopParser(r->parser, XML_FALSE);
    return;
  }
  XItem item;
  std::string title, note;
  // expat passes names and values in turn, ended by a null name.
  for (int i = 0; attrs[i]; i += 2) {
    if (std::strcmp(attrs[i], "text") == 0) item.name = attrs[i + 1];
    else if (std::strcmp(attrs[i], "title") == 0) title = attrs[i + 1];
    else if (std::strcmp(attrs[i], "_note") == 0) note = attrs[i + 1];
  }
  // The title attribute serves as the name only when text is missing or empty.
  if (item.name.empty()) item.name = title;
  for (char& c : item.name)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  // Text is either empty or ends in a line feed, whether the note had one or not.
  item.text = note.empty() || note.back() == '\n' ? note : note + "\n";
  XItem* parent = r->open.back();
  parent->children.push_back(item);
  r->open.push_back(&parent->children.back());
}

// A node whose outline has ended: with children it is a sub-menu, its note
// (if any) a document of its name first in it.
void XMLCALL OpmlEnd(void* data, const XML_Char* name) {
  auto* r = static_cast<OpmlReader*>(data);
  if (std::strcmp(name, "body") == 0) r->in_body = false;
  // The first entry of open is top, which has no end tag of its own. It must stay, because
  // OpmlStart takes the last entry as the parent.
  if (!r->in_body || std::strcmp(name, "outline") != 0 || r->open.size() <= 1) return;
  XItem* item = r->open.back();
  r->open.pop_back();
  if (item->children.empty()) return;
  item->kind = x_menu;
  if (!item->text.empty()) {
    XItem note;
    note.name = item->name;
    note.text = item->text;
    // Inserting in front moves the children in memory. That is allowed here because they have all
    // ended, so open holds no pointer to them.
    item->children.insert(item->children.begin(), note);
    item->text.clear();
  }
}

// No entity is ever declared in an outline: a file that declares one (the
// way to make a small file expand into a huge one) is refused.
void XMLCALL OpmlEntityDeclared(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*) {
  auto* r = static_cast<OpmlReader*>(data);
  r->error = "it declares entities, which an outline never needs";
  XML_StopParser(r->parser, XML_FALSE);
}

}  // namespace

// A sub-menu at the top gives its name to the title only, and its children stand directly under
// body; any other item becomes a single outline. OpmlRead does not read the title back, so the
// name of top is not restored.
std::string OpmlWrite(const XItem& top) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n  <head>\n    <title>" +
                    XmlEscape(top.name, false) + "</title>\n  </head>\n  <body>\n";
  if (top.kind == x_menu) {
    for (const XItem& child : top.children) AppendOutline(&out, child, 0);
  } else {
    AppendOutline(&out, top, 0);
  }
  return out + "  </body>\n</opml>\n";
}

// Replaces whatever top held. After a failure top may contain the outlines read up to that point,
// so it is of use only when the result is true.
bool OpmlRead(const std::string& bytes, XItem* top, XReadNotes* notes) {
  *top = XItem{};
  top->kind = x_menu;
  OpmlReader r;
  r.top = top;
  // top must be in place before parsing starts, since the first outline looks for its parent
  // there.
  r.open.push_back(top);
  // The children of each open node keep their addresses while it is open:
  // a node is only added to the last open one, which is never moved.
  r.parser = XML_ParserCreate(nullptr);  // the encoding the file declares, else UTF-8
  if (!r.parser) {
    notes->error = "there is not enough memory to read it";
    return false;
  }
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, OpmlStart, OpmlEnd);
  XML_SetEntityDeclHandler(r.parser, OpmlEntityDeclared);
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  bool parsed = XML_Parse(r.parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
  // expat's own message is used only when no callback has given a reason, and it must be fetched
  // before the parser is freed.
  if (!parsed && r.error.empty())
    r.error = std::string("it is not sound XML (") + XML_ErrorString(XML_GetErrorCode(r.parser)) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(r.parser)) + ")";
  XML_ParserFree(r.parser);
  if (!r.error.empty()) {
    notes->error = r.error;
    return false;
  }
  return true;
}

namespace {

// ---- Markdown -------------------------------------------------------------------------------------

// Text with every character that Markdown could read as markup escaped.
std::string MarkdownEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    // strchr also finds the zero that ends its string, so a zero byte in the text needs the second
    // test. Escaping does not depend on the position: "1. a" becomes "1\. a", which cannot start a
    // list.
    if (std::strchr("\\`*_{}[]<>()#+-.!|~&", c) && c != 0) out += '\\';
    out += c;
  }
  return out;
}

// The fence is one backtick longer than the longest run in the text, and at least three long, so
// no line of the program can close it: a run of four gives a fence of five.
std::string Fence(const std::string& text) {
  size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(std::max<size_t>(3, longest + 1), '`');
}

void AppendMarkdown(std::string* out, const XItem& item, int depth) {
  // Markdown has six heading levels, so items nested deeper all get the sixth.
  std::string heading(static_cast<size_t>(std::min(depth + 1, 6)), '#');
  *out += heading + " " + MarkdownEscape(item.name) + "\n\n";
  switch (item.kind) {
    case x_menu:
      for (const XItem& child : item.children) AppendMarkdown(out, child, depth + 1);
      break;
    case x_document:
      // Each stored line becomes a paragraph of its own; empty lines are dropped, as the blank
      // line after each paragraph already separates them.
      for (const std::string& para : SplitLines(item.text))
        if (!para.empty()) *out += MarkdownEscape(para) + "\n\n";
      break;
    case x_card: {
      const XCard& c = item.card;
      *out += "- Name: " + MarkdownEscape(c.name) + "\n";
      for (int i = 0; i < 3; i++)
        if (!c.address[i].empty()) *out += "- Address: " + MarkdownEscape(c.address[i]) + "\n";
      if (!c.phone.empty()) *out += "- Phone: " + MarkdownEscape(c.phone) + "\n";
      if (!c.details.empty()) *out += "- Details: " + MarkdownEscape(c.details) + "\n";
      for (const std::string& n : c.notes)
        if (!n.empty()) *out += "- " + MarkdownEscape(n) + "\n";
      *out += "\n";
      break;
    }
    case x_program: {
      // The closing fence must start on a new line, so a line feed is added when the program's
      // text does not end in one.
      std::string fence = Fence(item.text);
      *out += fence + "sh\n" + item.text + (item.text.empty() || item.text.back() == '\n' ? "" : "\n") + fence + "\n\n";
      break;
    }
  }
}

// ---- HTML --------------------------------------------------------------------------------------------

void AppendHtml(std::string* out, const XItem& item, int depth) {
  std::string indent(static_cast<size_t>(2 * depth), ' ');
  *out += indent + "<details" + std::string(depth == 0 ? " open" : "") + "><summary>" + XmlEscape(item.name, false) +
          "</summary>\n";
  switch (item.kind) {
    case x_menu:
      for (const XItem& child : item.children) AppendHtml(out, child, depth + 1);
      break;
    case x_document:
      for (const std::string& para : SplitLines(item.text))
        if (!para.empty()) *out += indent + "  <p>" + XmlEscape(para, false) + "</p>\n";
      break;
    case x_card: {
      const XCard& c = item.card;
      *out += indent + "  <dl>\n";
      // Writes a label and its value, or nothing for an empty value, so the callers below need no
      // tests of their own.
      auto row = [&](const char* label, const std::string& value) {
        if (!value.empty()) *out += indent + "    <dt>" + label + "</dt><dd>" + XmlEscape(value, false) + "</dd>\n";
      };
      row("Name", c.name);
      for (const std::string& a : c.address) row("Address", a);
      row("Phone", c.phone);
      row("Details", c.details);
      *out += indent + "  </dl>\n";
      for (const std::string& n : c.notes)
        if (!n.empty()) *out += indent + "  <p>" + XmlEscape(n, false) + "</p>\n";
      break;
    }
    case x_program:
      *out += indent + "  <pre><code>" + XmlEscape(item.text, false) + "</code></pre>\n";
      break;
  }
  *out += indent + "</details>\n";
}

}  // namespace

std::string MarkdownWrite(const XItem& top) {
  std::string out;
  // Each block ends with a blank line to set it off from the next; at the end of the text this is
  // cut back to a single line feed.
  AppendMarkdown(&out, top, 0);
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  return out;
}

// The styles stand in the page itself, so it needs no other file. The tree is made of nested
// details elements, of which only the outermost starts open.
std::string HtmlWrite(const XItem& top) {
  std::string out =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + XmlEscape(top.name, false) +
      "</title>\n<style>\nbody { font-family: sans-serif; max-width: 50em; margin: 1em auto; }\n"
      "details { margin-left: 1.2em; }\nsummary { font-weight: bold; cursor: pointer; }\n"
      "pre { background: #f4f4f4; padding: 0.5em; }\ndt { float: left; clear: left; width: 5em; color: #555; }\n"
      "dd { margin-left: 5.5em; }\n</style>\n</head>\n<body>\n";
  AppendHtml(&out, top, 0);
  return out + "</body>\n</html>\n";
}
