/// \file
/// CMSdbLoginId, a user's login id as the user table stores it.
#ifndef CMSDB_CMSDBLOGINID_H
#define CMSDB_CMSDBLOGINID_H

#include "cmsbase/cmsstring.h"

constexpr int kLoginIdUserIdMax = 1022;  ///< characters of a user id the placeholder takes

/// A user's login id as the user table stores it (column
/// COL000000002): lower case, of a small set of characters, or, for a user
/// without one, the placeholder "*" + the user id, which keeps the column
/// unique and reads back as empty. A CMSString; single-threaded.
///
/// \code
///   Normalize("Taro.Yamada", null)    -> 0, "taro.yamada"
///   Normalize("", "1j08d4ucvd69")     -> 0, "*1j08d4ucvd69" (DisplayForm "")
///   Normalize("ta ro", null)          -> -10014
/// \endcode
class CMSdbLoginId : public CMSString {
 public:
  /// An empty login id.
  CMSdbLoginId() = default;

  /// @name Services
  ///@{

  /// Stores value normalised. An empty value becomes the placeholder of
  /// userId (null or "": none). Otherwise every character must be one of
  /// "-", ".", "0"-"9", "=", "@", "A"-"Z" (stored lower case), "[", "]", "^",
  /// "_", "`", "a"-"z". 0; -10001 empty without a user id; -10015 a user id of
  /// more than kLoginIdUserIdMax characters; -10014 another character (the
  /// text is then converted up to it); -3 out of memory.
  [[nodiscard]] int Normalize(const char* value, const char* userId);
  /// The text to show: "" for a placeholder, else the text.
  const char* DisplayForm() const { return DisplayFormOf(GetText()); }

  /// The display form of a stored login id (null counts as "").
  static const char* DisplayFormOf(const char* stored);
  /// Whether stored is a placeholder.
  static bool IsPlaceholder(const char* stored) { return stored && stored[0] == '*'; }
  ///@}
};

#endif
