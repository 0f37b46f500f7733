// comHtmlTemplate over a template and variables taken from the input:
//   byte 0: flags (1 keep case, 2 language list, 4 and 8 the first mode,
//           16 begin marker "<!--b", 32 end marker "<!--e")
//   byte 1, 2: first and last line (as signed bytes)
//   then "name=value" lines up to a line "%%" (at most 8 variables, modes
//   counting up from the first), then the template.
// Checks, besides the sanitizers' own: the page of a template and values
// that hold only whole UTF-8 characters holds only whole characters (nothing
// is split), and a value refilled into VALUE="..." and a TEXTAREA can end
// neither, whatever its mode. Sections are rendered from a temporary file to
// /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmsbase/cmslist.h"
#include "testutil/fuzzinput.h"
#include "tmcom/cgiresponse.h"
#include "tmcom/comhtmltemplate.h"

namespace {

std::string g_path;

// Bytes of 0x80 and above that are no part of a whole character become "?".
std::string WholeCharacters(const std::string& text) {
  std::string out = text;
  size_t i = 0;
  while (i < out.size()) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int n = Utf8CharLength(c);
    bool whole = n > 1 && i + static_cast<size_t>(n) <= out.size();
    for (int k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(out[i + k]) & 0xC0) == 0x80;
    if (whole) {
      i += static_cast<size_t>(n);
    } else {
      out[i++] = '?';
    }
  }
  return out;
}

struct Input {
  unsigned flags = 0;
  int firstLine = 0, lastLine = 0;
  std::vector<std::string> names, values;
  std::string text;
};

// The language list: each value names the variable's name as its text.
void FillLanguages(const Input& in, CMSList* languages) {
  for (size_t i = 0; i < in.names.size(); ++i) (void)languages->AddText(in.values[i].c_str(), in.names[i].c_str());
}

void Configure(comHtmlTemplate* page, const Input& in, const CMSList* languages) {
  for (size_t i = 0; i < in.names.size(); ++i) {
    int mode = static_cast<int>(((in.flags >> 2) + i) & 3);
    (void)page->SetVariable(in.names[i].c_str(), in.values[i].c_str(), mode);
  }
  page->SetKeepCase(in.flags & 1);
  if (in.flags & 2) page->SetLanguageList(languages);
}

std::string Page(const Input& in, const CMSList* languages) {
  comHtmlTemplate page;
  Configure(&page, in, languages);
  HtmlTemplateBuffer out;
  if (page.ConvertPage(in.text.data(), in.text.size(), &out) != 0) return "";
  if (out.text && (out.length >= out.capacity || out.text[out.length] != '\0')) abort();
  std::string s = out.text ? std::string(out.text, out.length) : "";
  free(out.text);
  return s;
}

void CheckRefill(const std::string& value, int mode) {
  comHtmlTemplate page;
  if (page.SetVariable("q", value.c_str(), mode) != 0) return;
  const std::string text = "<INPUT TYPE=text NAME=q VALUE=\"old\"><TEXTAREA NAME=q>old</TEXTAREA>";
  HtmlTemplateBuffer out;
  if (page.ConvertPage(text.data(), text.size(), &out) != 0) return;
  std::string s(out.text, out.length);
  free(out.text);
  const std::string head = "<INPUT TYPE=text NAME=q VALUE=\"";
  const std::string middle = "\" ><TEXTAREA NAME=q>\n";
  const std::string tail = "</TEXTAREA>";
  if (s.compare(0, head.size(), head) != 0) abort();
  size_t close = s.find('"', head.size());
  if (close == std::string::npos || s.compare(close, middle.size(), middle) != 0) abort();
  std::string attribute = s.substr(head.size(), close - head.size());
  if (attribute.find_first_of("<>") != std::string::npos) abort();
  size_t content = close + middle.size();
  if (s.size() < content + tail.size() || s.compare(s.size() - tail.size(), tail.size(), tail) != 0) abort();
  if (s.find('<', content) != s.size() - tail.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = fuzzinput::OpenTemplateFile("comhtmltemplate-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Input in;
  in.flags = data[0];
  in.firstLine = static_cast<int8_t>(data[1]);
  in.lastLine = static_cast<int8_t>(data[2]);
  fuzzinput::SplitVariables(std::string(reinterpret_cast<const char*>(data + 3), size - 3), 8, &in.names,
                            &in.values, &in.text);

  CMSList languages;
  FillLanguages(in, &languages);
  (void)Page(in, &languages);

  // Whole characters in, whole characters out.
  Input whole = in;
  whole.text = WholeCharacters(in.text);
  for (std::string& v : whole.values) v = WholeCharacters(v);
  for (std::string& n : whole.names) n = WholeCharacters(n);
  CMSList wholeLanguages;
  FillLanguages(whole, &wholeLanguages);
  std::string page = Page(whole, &wholeLanguages);
  if (WholeCharacters(page) != page) abort();

  for (size_t i = 0; i < in.values.size() && i < 2; ++i) {
    CheckRefill(in.values[i], static_cast<int>((in.flags + i) & 3));
  }

  // Sections of the same template through the file.
  FILE* f = fopen(g_path.c_str(), "wb");
  if (!f) abort();
  fwrite(in.text.data(), 1, in.text.size(), f);
  fclose(f);
  comHtmlTemplate file;
  Configure(&file, in, &languages);
  if (file.SetFile(g_path.c_str()) != 0) abort();
  file.SetFirstLine(in.firstLine);
  file.SetLastLine(in.lastLine);
  if (in.flags & 16) file.SetBeginMarker("<!--b");
  if (in.flags & 32) file.SetEndMarker("<!--e");
  (void)file.Render();
  file.SetBeginMarker("<!--e");
  file.SetEndMarker(nullptr);
  (void)file.Render();
  fflush(stdout);
  return 0;
}
