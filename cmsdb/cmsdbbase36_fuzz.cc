// Base-36 conversion of record ids against a model: ToBase36 of any text
// (the leading decimal digits are converted; -1099 unless they are all of
// it), checked by converting the result back to decimal with a different
// algorithm and, for up to 38 digits, with 128-bit arithmetic; and
// IncrementBase36 of any text, checked as "the same number plus one, in as
// many digits" for base-36 texts and for its carry rule otherwise.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmsbase/cmsioobjapp.h"
#include "cmsdb/cmsdberr.h"
#include "cmsdb/cmsdbtable.h"

namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

int DigitValue(char c) {
  const char* at = c ? strchr(kDigits, c) : nullptr;
  return at ? static_cast<int>(at - kDigits) : -1;
}

// Base-36 text -> decimal text, by multiplying a decimal digit vector.
std::string ToDecimal(const std::string& base36) {
  std::vector<int> decimal;  // least significant first
  for (char c : base36) {
    int carry = DigitValue(c);
    if (carry < 0) abort();
    for (int& d : decimal) {
      int v = d * 36 + carry;
      d = v % 10;
      carry = v / 10;
    }
    for (; carry; carry /= 10) decimal.push_back(carry % 10);
  }
  std::string out;
  for (auto it = decimal.rbegin(); it != decimal.rend(); ++it) out += static_cast<char>('0' + *it);
  return out.empty() ? "0" : out;
}

std::string FromInt128(unsigned __int128 n) {
  std::string out;
  do {
    out.insert(out.begin(), kDigits[static_cast<int>(n % 36)]);
    n /= 36;
  } while (n);
  return out;
}

void CheckToBase36(CMSdbTable* t, const std::string& text) {
  char out[kDbBase36Size];
  memset(out, 'X', sizeof out);
  int rc = t->ToBase36(text.c_str(), out);
  if (text.size() > static_cast<size_t>(kDbBase36DigitsMax)) {
    if (rc != kDbNoArg) abort();
    return;
  }
  size_t run = 0;
  while (run < text.size() && text[run] >= '0' && text[run] <= '9') ++run;
  if (rc != (run == text.size() ? 0 : kDbNoArg)) abort();
  std::string digits = text.substr(0, run);
  std::string result = out;
  if (run == 0) {
    if (!result.empty()) abort();
    return;
  }
  if (result.empty() || (result.size() > 1 && result[0] == '0')) abort();
  size_t lead = digits.find_first_not_of('0');
  std::string stripped = lead == std::string::npos ? "0" : digits.substr(lead);
  if (ToDecimal(result) != stripped) abort();
  if (stripped.size() <= 38) {
    unsigned __int128 n = 0;
    for (char c : stripped) n = n * 10 + static_cast<unsigned>(c - '0');
    if (FromInt128(n) != result) abort();
  }
}

void CheckIncrement(CMSdbTable* t, const std::string& text) {
  std::vector<char> out(text.size() + 2, 'X');
  t->IncrementBase36(text.c_str(), out.data());
  if (text.empty()) {
    if (out[0] != 'X') abort();
    return;
  }
  std::string result = out.data();
  size_t n = text.size();
  size_t last = n;
  while (last > 0 && (text[last - 1] == 'z' || text[last - 1] == 'Z')) --last;
  if (last == 0) {
    if (result != "1" + std::string(n, '0')) abort();
    return;
  }
  // The character before the carried ones takes its next code ("\xff"
  // wraps to a NUL, which ends the text there).
  std::string want = text.substr(0, last - 1);
  want += text[last - 1] == '9' ? 'a' : static_cast<char>(text[last - 1] + 1);
  want += std::string(n - last, '0');
  if (std::string(out.data(), n) != want || out[n] != '\0') abort();
  bool lower = text.find_first_not_of(kDigits) == std::string::npos;
  if (lower) {
    // The same number plus one.
    std::string before = ToDecimal(text);
    std::string after = ToDecimal(result);
    std::string plusOne = before;
    int i = static_cast<int>(plusOne.size()) - 1;
    for (; i >= 0 && plusOne[i] == '9'; --i) plusOne[i] = '0';
    if (i < 0) plusOne.insert(plusOne.begin(), '1');
    else ++plusOne[i];
    if (after != plusOne) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(strlen(text.c_str()));
  CMSdbTable t;
  CheckToBase36(&t, text);
  CheckIncrement(&t, text);
  // The increment of a converted number is the conversion of the next one.
  if (!text.empty() && text.size() <= 100 && text.find_first_not_of("0123456789") == std::string::npos) {
    char a[kDbBase36Size], b[kDbBase36Size + 2];
    if (t.ToBase36(text.c_str(), a) != 0) abort();
    t.IncrementBase36(a, b);
    std::string next = text;
    int i = static_cast<int>(next.size()) - 1;
    for (; i >= 0 && next[i] == '9'; --i) next[i] = '0';
    if (i < 0) next.insert(next.begin(), '1');
    else ++next[i];
    char c[kDbBase36Size];
    if (t.ToBase36(next.c_str(), c) != 0 || strcmp(b, c) != 0) abort();
  }
  // Error log entries of refused inputs collect per request; start each input afresh.
  CMSioObjApp::ClearErrorText();
  return 0;
}
