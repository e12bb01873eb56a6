// TOOLS, export and import in the interchange formats: vCard (.VCF) and
// CSV (.CSV) for address cards, OPML (.OPML) for the tree, and Markdown
// (.MD) and one HTML page (.HTM, .HTML) for export.  See
// tools_interchange.cc for the table and shell/tools/interchange.h for the
// formats themselves.
#ifndef ZUB_SHELL_TOOLS_TOOLS_INTERCHANGE_H
#define ZUB_SHELL_TOOLS_TOOLS_INTERCHANGE_H

enum interchange_format { fmt_none, fmt_vcf, fmt_csv, fmt_opml, fmt_markdown, fmt_html };

// The interchange format a file name's extension (any case) names, or
// fmt_none.
interchange_format InterchangeFormat(const char* filename);

// F2 E in that format, of tool.h into tool.filename.
void InterchangeExport(interchange_format format);
// F2 I of tool.filename onto the new line when its extension is .VCF, .CSV
// or .OPML: true when it was one of those (imported or refused).
bool InterchangeImport();

#endif  // ZUB_SHELL_TOOLS_TOOLS_INTERCHANGE_H
