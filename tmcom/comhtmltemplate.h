/// \file
/// comHtmlTemplate: the page renderer of the HTML screens. Loads one template
/// file whole at the first Render and writes it in sections (between marker
/// lines or line numbers), substituting "$name$" variables and refilling the
/// INPUT, SELECT/OPTION and TEXTAREA controls a variable names. Owns the file
/// content and the variables list; a language list given to it stays the
/// caller's and must outlive the renderer's use of it. Single-threaded; one
/// object per screen.
///
/// How values reach the page (the escaping contract):
/// - "$name$" puts in the value as SetVariable converted it. Mode 0 leaves it
///   unchanged: only for values of the installation (paths, file names,
///   constants), never for anything a request can influence. Mode 1 writes
///   "&", '"', "<" and ">" as entities: for request values inside a
///   double-quoted attribute. Mode 2 adds "<BR>" line breaks and "&nbsp;"
///   blanks: page text. Mode 3 adds links and so emits markup with quotes:
///   page text only, never inside an attribute. The apostrophe is never
///   escaped, so "$name$" belongs in double-quoted attributes only.
/// - A refill (VALUE="..." of an INPUT, the content of a TEXTAREA) always
///   writes the value as given to SetVariable with the four markup characters
///   as entities, whatever the mode: a value can't end the attribute or the
///   element it is written into, and "&" in a mode-1 value is not escaped
///   twice. SELECT, checkbox and radio refills compare the value as converted.
///
/// \verbatim
///   page.SetVariable("q", "\"><script>", 1);
///   "<input type=text name=q>" -> "<INPUT VALUE=\"&quot;&gt;&lt;script&gt;\"  TYPE=text NAME=q>"
/// \endverbatim
#ifndef TMCOM_COMHTMLTEMPLATE_H
#define TMCOM_COMHTMLTEMPLATE_H

#include <cstddef>

class CMSList;

/// Text built by the conversions: length bytes, always NUL-terminated once it
/// holds anything, in capacity bytes from malloc/realloc. The owner releases
/// text with free().
struct HtmlTemplateBuffer {
  char* text = nullptr;  ///< the text (malloc), or null while empty
  size_t length = 0;     ///< bytes of text, the NUL not counted
  size_t capacity = 0;   ///< bytes allocated
};

/// The page renderer of the HTML screens (see the file's description for
/// the escaping contract). Status returns are 0 or a code of tmcom/tmerr.h
/// (kRender*), unless stated; each failure writes its error log entry.
///
/// \verbatim
///   comHtmlTemplate page;
///   if (page.SetFile(path) == 0 && page.SetVariable("name", userName, 2) == 0) {
///     (void)page.SetEndMarker("<!--list-->");
///     rc = page.Render();  // the lines before the marker, variables filled in
///   }
/// \endverbatim
class comHtmlTemplate {
 public:
  static constexpr size_t kPathMax = 1023;     ///< template path, NUL not counted
  static constexpr size_t kMarkerMax = 127;    ///< begin and end markers
  static constexpr size_t kNameMax = 511;      ///< "$name$" and NAME= values that can name a variable
  static constexpr size_t kSelectedMax = 63;   ///< the value that chooses a SELECT's option
  static constexpr int kDefaultVariables = 128;  ///< capacity of the variables list

  comHtmlTemplate();  ///< as after Reset(0)
  comHtmlTemplate(const comHtmlTemplate&) = delete;
  comHtmlTemplate& operator=(const comHtmlTemplate&) = delete;

  // The virtual functions below are in their fixed slot order (0 to 26);
  // the groups follow that order.

  /// @name Services (virtual slots 0 to 10)
  ///@{

  /// Appends a variable (the first entry of a name wins); an absent value is
  /// "". mode > 0 converts the value with ConvertText in that mode first (see
  /// the contract above). 0; kRenderBadArg for an absent or empty name;
  /// kRenderNoMemory; codes of the conversion and of the variables list as
  /// they are.
  [[nodiscard]] virtual int SetVariable(const char* name, const char* value, int mode);
  /// Writes the current section, converted, to standard output; nothing is
  /// written when the conversion fails. Loads the file first if needed.
  /// 0; kRenderNoFile; kRenderOpen, kRenderRead, kRenderTooLarge,
  /// kRenderNoMemory; kRenderWrite.
  [[nodiscard]] virtual int Render();
  /// Releases the content and the variables; a language list stays the caller's.
  virtual ~comHtmlTemplate();
  /// Removes every variable called name, or all of them for a null name.
  /// Returns the number removed.
  virtual int RemoveVariables(const char* name);
  /// Releases the loaded content and remembers path (null: none): 0. A path
  /// longer than kPathMax is refused with kRenderBadArg and leaves no path.
  [[nodiscard]] virtual int SetFile(const char* path);
  /// Sections by line number (used while the matching marker is not set):
  /// from line first (1-based; <= 0 keeps the start of the file). Always 0.
  virtual int SetFirstLine(int first);
  /// The section starts after the line that begins with text; null clears.
  /// Longer texts are cut to kMarkerMax bytes, never inside a character.
  /// Always 0.
  virtual int SetBeginMarker(const char* text);
  /// The section ends with line last (<= 0: no limit). Always 0.
  virtual int SetLastLine(int last);
  /// The section ends before the line that begins with text; null clears.
  /// Cut as SetBeginMarker's. Always 0.
  virtual int SetEndMarker(const char* text);
  /// "$LLname$" looks name up in list (key -> text) when one is set: found
  /// gives its text unchanged, not found gives "name". Null: no list. The
  /// list must outlive the renderer's use of it. Always 0.
  virtual int SetLanguageList(const CMSList* list);
  /// Puts every field back to its start and makes a new, empty variables list
  /// of capacity (<= 0: kDefaultVariables): 0, or kRenderNoMemory.
  [[nodiscard]] virtual int Reset(int capacity);
  ///@}

 protected:
  /// @name Internals (virtual slots 11 to 25)
  /// The steps of Render; a derived renderer may replace one.
  ///@{

  /// Bytes of the UTF-8 character that byte leads: Utf8CharLength, with 1 for
  /// bytes that lead none.
  virtual int CharLength(unsigned char byte);
  /// First byte in text[0, length) at a character start; null when none. Only
  /// a lead byte followed by all its continuation bytes is a character of
  /// several bytes: a stray lead byte is a byte of its own, so the ASCII after
  /// it is seen here as a browser sees it.
  virtual const char* FindChar(const char* text, size_t length, char byte);
  /// ConvertText of tmcom/htmlconv.h.
  [[nodiscard]] virtual int ConvertText(const char* start, const char* end, char** result, int mode);
  /// Reads the file at path whole into *content (NUL-terminated, free()).
  /// Returns its length, or kRenderBadArg, kRenderOpen, kRenderRead,
  /// kRenderTooLarge, kRenderNoMemory.
  [[nodiscard]] virtual int LoadFile(const char* path, char** content);
  /// The current section of the loaded content, in place (no copy): 0
  /// (an empty section when nothing is loaded or the markers match nothing).
  virtual int ExtractSection(const char** section, size_t* length);
  /// Makes buffer newSize bytes (0: twice its capacity), keeping its text:
  /// 0, kRenderBadArg (null buffer, or too small for the text), kRenderNoMemory.
  [[nodiscard]] virtual int GrowBuffer(HtmlTemplateBuffer* buffer, size_t newSize);
  /// Appends length bytes; when they don't fit, grows to twice (length plus
  /// capacity) first: 0, kRenderBadArg (null buffer), kRenderNoMemory.
  [[nodiscard]] virtual int AppendText(HtmlTemplateBuffer* buffer, const char* text, size_t length);
  /// Upper-cases ASCII letters inside tags, outside double quotes and not
  /// after an equals sign, in place: tag and attribute names become upper
  /// case, values and text keep theirs.
  virtual void UppercaseTags(char* text, size_t length);
  /// The value of attribute name= (exact case) of the tag text[0, length), in
  /// [*start, *end), without its quotes. Attributes are read as a browser
  /// reads them, so a name inside another attribute's value is no match.
  virtual bool FindAttributeValue(const char* tag, size_t length, const char* name, const char** start,
                                  const char** end);
  /// The value (as converted) of the variable named by the tag's attribute
  /// name=; false when there is none.
  virtual bool LookupAttribute(const char* tag, size_t length, const char* name, const char** value);
  /// "$name$" replaced; missing names stay as they are, a "$" without a
  /// closing one is dropped. *result is new.
  [[nodiscard]] virtual int SubstituteVariables(const char* text, size_t length, HtmlTemplateBuffer* result);
  /// Refill of a SELECT tag tag[0, length) appended to buffer: it chooses
  /// the OPTION whose value equals the variable NAME names.
  [[nodiscard]] virtual int ConvertSelect(HtmlTemplateBuffer* buffer, const char* tag, size_t length);
  /// Refill of a TEXTAREA tag: returns 1 when it wrote the value, so the old
  /// content is to be dropped, else 0 or a code.
  [[nodiscard]] virtual int ConvertTextarea(HtmlTemplateBuffer* buffer, const char* tag, size_t length);
  /// Refill of an OPTION tag: SELECTED when its value is the chosen one.
  [[nodiscard]] virtual int ConvertOption(HtmlTemplateBuffer* buffer, const char* tag, size_t length);
  /// Refill of an INPUT tag: VALUE, or CHECKED for checkboxes and radios.
  [[nodiscard]] virtual int ConvertInput(HtmlTemplateBuffer* buffer, const char* tag, size_t length);
  ///@}

 public:
  /// @name Services
  ///@{

  /// Service (slot 26): a whole section text converted as Render converts
  /// it (substitution, tag case, refills) into *result, which is new (empty
  /// for an empty text; the caller frees its text); on failure it stays
  /// empty. 0, kRenderBadArg (null result), kRenderNoMemory, or a step's code.
  [[nodiscard]] virtual int ConvertPage(const char* text, size_t length, HtmlTemplateBuffer* result);

  /// Off by default. On: tags keep their case, so only tags already written
  /// in upper case are refilled.
  void SetKeepCase(bool on) { keepCase_ = on; }
  bool KeepCase() const { return keepCase_; }  ///< whether tags keep their case
  ///@}

 private:
  static constexpr char kNoSelection[] = "-";  ///< the selected value while no SELECT chooses
  static const char* GivenValue(const char* value);
  void ReleaseContent();
  void DropIndex();
  bool BuildIndex();
  bool FindVariable(const char* name, size_t length, bool languages, const char** value,
                    size_t* valueLength);
  void SetSelected(const char* value);
  int AppendRefill(HtmlTemplateBuffer* buffer, const char* value);
  int AppendWithFlag(HtmlTemplateBuffer* buffer, const char* tag, size_t length, size_t prefixLength,
                     const char* flag, bool on);

  char path_[kPathMax + 1];
  int firstLine_;
  int lastLine_;
  char beginMarker_[kMarkerMax + 1];
  char endMarker_[kMarkerMax + 1];
  char* content_;
  size_t contentLength_;
  CMSList* variables_;
  char selected_[kSelectedMax + 1];
  int optionCounter_;
  const CMSList* languages_;
  bool keepCase_;
  /// Hash index over the variables (slot: list position + 1, 0 empty), built
  /// at the first lookup after a change; without it lookups scan the list.
  int* index_;
  size_t indexSize_;
  bool indexStale_;
  /// The sections found in the loaded content, by the markers and line
  /// numbers that chose them; emptied with the content.
  struct SectionCache;
  SectionCache* sections_;
};

#endif
