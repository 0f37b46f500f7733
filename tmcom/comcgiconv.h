/// \file
/// comCgiConv: the template output engine. Copies a template file (an HTML
/// page or an XML definition file) to standard output line by line in one
/// pass, substituting "$name$" variables, refilling the form controls named by
/// a variable (INPUT, TEXTAREA, SELECT/OPTION), redirecting FORM and FRAME
/// tags, calling callback variables, and optionally rendering the refilled
/// controls read-only. Keeps module-wide state (display style, echo flag,
/// read-only list name, radio group), so it is single-threaded and one run at
/// a time per process.
#ifndef TMCOM_COMCGICONV_H
#define TMCOM_COMCGICONV_H

/// A callback variable receives its verbatim entry (0 without a verbatim list)
/// and returns 0, or a result the run hands back to its caller.
using TemplateCallback = int (*)(int);

/// The value of one variable. Ordinary variables use text; variables whose
/// name begins with "func" (any case) use callback. A null member is an absent
/// value, which fails the run when that variable is used:
/// \verbatim
///   const char* names[] = {"docroot", "funcMenu"};
///   TemplateValue values[] = {{"/zemta", nullptr}, {nullptr, &WriteMenu}};
/// \endverbatim
struct TemplateValue {
  const char* text;           ///< an ordinary variable's value
  TemplateCallback callback;  ///< a "func" variable's callback
};

/// Writes lines firstLine to lastLine (firstLine < 0: from 1; lastLine < 0: to
/// the end) of the file at path. names, values, verbatim and editable are
/// parallel lists of count entries; verbatim null means every value is
/// inserted unchanged, an entry of 0 converts that value to HTML first;
/// editable null means all controls are editable, an entry of 0 renders that
/// variable's control read-only. Returns 0, the first nonzero callback result,
/// -1 (file can't be opened or read), -2 (output failed), -3 (out of memory in
/// an OPTION list) or -10 (any other failure).
[[nodiscard]] int OutputTemplateFile(const char* path, const char* const* names,
                                     const TemplateValue* values, const int* verbatim, int count,
                                     int firstLine, int lastLine, const int* editable);

/// The same for variables that are all text (no callbacks): values[i] is the
/// text of names[i], null when absent.
[[nodiscard]] int OutputTemplateFile(const char* path, const char* const* names,
                                     const char* const* values, const int* verbatim, int count,
                                     int firstLine, int lastLine, const int* editable);

/// Puts the module-wide state back to its start values (disabled style on,
/// echo on, no read-only list, no radio group).
void ResetTemplateState();

#endif
